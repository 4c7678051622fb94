#!/usr/bin/env bash
# nivolta-demo.exe against the real Nivolta.dll (it must exit 0 with its
# totals line) and against a plug-in that breaks each of its rules once (it
# must exit 1 and list exactly those events on standard error).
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

# The faulty plug-in lies next to the demo.
run faulty "$(winpath "$faulty")"
cat "$work/faulty.out" "$work/faulty.err"
check "faulty plug-in: exit code" 1 "$status"
check "faulty plug-in: totals line" 1 "$(grep -Ec "$totals" "$work/faulty.out")"
check "faulty plug-in: the five faults listed" "#1 key 23,#2 key 24,#8 key 30,#9 key 31,#10 key 32," \
    "$(grep -E '^  #' "$work/faulty.err" | sed -E 's/^  (#[0-9]+ key [0-9]+):.*/\1/' | tr '\n' ,)"

[ "$failures" -eq 0 ]
