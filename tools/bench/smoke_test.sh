#!/usr/bin/env bash
# Runs nivolta-bench.exe with tiny counts and checks that it exits 0 and prints
# the ratio line of each of its four comparisons. No figure is judged.
# Usage: smoke_test.sh WINE_RUN BENCH_EXE
set -uo pipefail
wine_run=$1 bench=$2

output=$("$wine_run" "$bench" --rounds 3 --calls 20 --loads 5 2>&1)
status=$?
output=${output//$'\r'/} # the console may end lines with CR LF
printf '%s\n' "$output"
if [ "$status" -ne 0 ]; then
    echo "FAIL  nivolta-bench exited with $status, expected 0"
    exit 1
fi
failures=0
for ratio in "HandleKey / bare" "AreYouInFocus / bare" "Nivolta.dll / empty" "Nivolta.dll / four imports"; do
    if grep -q "^  ratio $ratio  *[0-9][0-9.]*\$" <<<"$output"; then
        echo "ok    ratio line: $ratio"
    else
        echo "FAIL  no ratio line \"ratio $ratio <number>\" in the output"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
