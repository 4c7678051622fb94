#!/usr/bin/env bash
# nivolta-demo.exe against the real Nivolta.dll (it must exit 0 with its
# totals line) and against a plug-in that breaks each of its rules once (it
# must exit 1 and list exactly those events on standard error).
#   demo_test.sh WINE_RUN DEMO_EXE FAULTY_PLUGIN_DLL
set -uo pipefail
wine_run=$1 demo=$2 faulty=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME ARGS...: runs the demo, its output in $work/NAME.out and .err.
run() {
    local name=$1
    shift
    timeout 120 "$wine_run" "$demo" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
}

check() {
    if [ "$1" = ok ]; then
        echo "ok    $2"
    else
        echo "FAIL  $2"
        failures=$((failures + 1))
    fi
}

totals='^[0-9]+ events: [0-9]+ consumed \(answer 1\), [0-9]+ not \(answer 0\); [0-9]+ messages reached the player\.$'

run nivolta
cat "$work/nivolta.out" "$work/nivolta.err"
[ "$status" -eq 0 ] && check ok "real plug-in: exit 0" || check fail "real plug-in: exit $status, expected 0"
grep -Eq "$totals" "$work/nivolta.out" && check ok "real plug-in: totals line" ||
    check fail "real plug-in: no totals line"
[ ! -s "$work/nivolta.err" ] && check ok "real plug-in: nothing on standard error" ||
    check fail "real plug-in: standard error is not empty"

# The faulty plug-in lies next to the demo; Wine's drive Z: is the root.
run faulty "Z:${faulty//\//\\}"
cat "$work/faulty.out" "$work/faulty.err"
[ "$status" -eq 1 ] && check ok "faulty plug-in: exit 1" || check fail "faulty plug-in: exit $status, expected 1"
grep -Eq "$totals" "$work/faulty.out" && check ok "faulty plug-in: totals line" ||
    check fail "faulty plug-in: no totals line"
listed=$(grep -E '^  #' "$work/faulty.err" | sed -E 's/^  (#[0-9]+ key [0-9]+):.*/\1/' | tr '\n' ,)
expected="#1 key 23,#2 key 24,#8 key 30,#9 key 31,#10 key 32,"
[ "$listed" = "$expected" ] && check ok "faulty plug-in: the five faults listed" ||
    check fail "faulty plug-in: faults listed '$listed', expected '$expected'"

[ "$failures" -eq 0 ]
