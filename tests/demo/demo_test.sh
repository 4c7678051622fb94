#!/usr/bin/env bash
# nivolta-demo.exe against the real Nivolta.dll (it must exit 0 with its
# totals line and say that every event behaved), against a plug-in that breaks
# each of its rules once and declines the rest (it must exit 1, count its
# answers by value and list exactly the events that broke a rule or differ
# from the host's list on standard error), then asked for help, given bad
# command lines and given plug-ins it cannot use.
#   demo_test.sh WINE_RUN DEMO_EXE FAULTY_PLUGIN_DLL
set -uo pipefail
wine_run=$1 demo=$2 faulty=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

# run NAME ARGS...: runs the demo, its output in $work/NAME.out and .err.
run() {
    local name=$1
    shift
    timeout 120 "$wine_run" "$demo" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}

totals='^[0-9]+ events: [0-9]+ consumed \(answer 1\), [0-9]+ not \(answer 0\); [0-9]+ messages reached the player\.$'

run nivolta
cat "$work/nivolta.out" "$work/nivolta.err"
check "real plug-in: exit code" 0 "$status"
check "real plug-in: totals line" 1 "$(grep -Ec "$totals" "$work/nivolta.out")"
check "real plug-in: standard error" "" "$(cat "$work/nivolta.err")"
check "real plug-in: verdict" "All 36 events behaved as the plug-in's rules say." "$(tail -n 1 "$work/nivolta.out")"

# The faulty plug-in lies next to the demo.
run faulty "$(winpath "$faulty")"
cat "$work/faulty.out" "$work/faulty.err"
check "faulty plug-in: exit code" 1 "$status"
check "faulty plug-in: totals line" \
    "36 events: 3 consumed (answer 1), 32 not (answer 0), 1 other (answer 2); 6 messages reached the player." \
    "$(grep -E '^[0-9]+ events: ' "$work/faulty.out")"
# The five faults (#1, #2, #8, #9, #10) and every event the list gives answer 1
# that it declines.
check "faulty plug-in: the faults listed" "1 2 3 4 5 6 7 8 9 10 13 14 15 16 17 18 19 26 27 28 29 30 31 32 33 34 35 36" \
    "$(grep -E '^  #' "$work/faulty.err" | sed -E 's/^  #([0-9]+) .*/\1/' | tr '\n' ' ' | sed 's/ $//')"
check "faulty plug-in: answer 2 is a fault" 1 "$(grep -c '^  #10 key 32: .*; an answer other than 0 or 1' "$work/faulty.err")"
check "faulty plug-in: verdict" "28 of 36 events did not behave as the plug-in's rules say (listed above)." \
    "$(tail -n 1 "$work/faulty.out")"

# Command lines: NAME EXIT-CODE ARGUMENTS. Help goes to standard output; bad
# usage says what is wrong in one line, then gives the usage; a plug-in that
# cannot be used is one line.
while read -r name code args; do
    read -ra argv <<<"$args"
    run "$name" "${argv[@]}" </dev/null
    check "$name: exit code" "$code" "$status"
    case $code in
    0) check "$name: usage on standard output" "usage: nivolta-demo [PLUGIN]" "$(head -n 1 "$work/$name.out")" ;;
    2) check "$name: what is wrong, then usage" "usage: nivolta-demo [PLUGIN]" "$(sed -n 2p "$work/$name.err")" ;;
    *) check "$name: one line on standard error" 1 "$(wc -l <"$work/$name.err")" ;;
    esac
done <<'CASES'
help 0 --help
h 0 -h
question-mark 0 /?
unknown-option 2 --plugin Nivolta.dll
extra-argument 2 Nivolta.dll Nivolta.dll
no-such-file 3 Z:\no\such\plugin.dll
not-the-plug-in 4 kernel32.dll
CASES

[ "$failures" -eq 0 ]
