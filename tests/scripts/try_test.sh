#!/usr/bin/env bash
# scripts/try with stand-in commands (tests/lib/fakes.sh) for installing,
# CMake and Wine: its exit code is the demo's, its last line the demo's
# verdict, and when installing, configuring or building fails it stops
# before the demo, though an older build is there to run.
#   try_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
source "$here/../lib/fakes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fakes_in "$work/fakes"
fake_packages
# cmake: fails at the step FAKE_CMAKE_FAILS names (configure or build).
fake cmake '[ "$1" = --build ] && step=build || step=configure
[ "${FAKE_CMAKE_FAILS:-}" != "$step" ] || { echo "cmake: $step failed"; exit 1; }'
# wine: runs nothing; for the demo it records the run, prints a verdict and
# exits with FAKE_DEMO_CODE.
fake wine 'case "$1" in
*nivolta-demo.exe) echo ran >>"$FAKE_CALLS/demo"; echo "verdict $FAKE_DEMO_CODE"; exit "$FAKE_DEMO_CODE" ;;
esac'
fake wineboot 'mkdir -p "$WINEPREFIX" && echo "#arch=$WINEARCH" >"$WINEPREFIX/system.reg"'
fake wineserver ':'

# name | what fails (install, configure, build, or -) | the demo's exit code |
# what of the failed step's log try shows
cases=(
    "the demo finds every event well|-|0|"
    "the demo finds an event misbehaving|-|1|"
    "the demo cannot run the stand-in player|-|8|"
    "installing fails|install|0|apt-get: no archive here"
    "configuring fails|configure|0|[nivolta] error: configure failed"
    "building fails|build|0|cmake: build failed"
)
number=0
for row in "${cases[@]}"; do
    IFS='|' read -r name fails demo_code shown <<<"$row"
    run=$work/run-$((number += 1))
    # An older build, with a demo there to run.
    mkdir -p "$run/calls" "$run/build" && : >"$run/build/nivolta-demo.exe"
    missing="" cmake_fails=""
    case "$fails" in
    install) missing=1 ;;
    configure | build) cmake_fails=$fails ;;
    esac
    env -u NIVOLTA_WINEPREFIX PATH="$fakes:$PATH" NIVOLTA_BUILD="$run/build" FAKE_CALLS="$run/calls" \
        FAKE_MISSING="$missing" FAKE_CMAKE_FAILS="$cmake_fails" FAKE_DEMO_CODE="$demo_code" \
        "$source_dir/scripts/try" >"$run/out" 2>"$run/err" </dev/null
    code=$?
    demo_runs=$(cat "$run/calls/demo" 2>/dev/null | wc -l)
    if [ "$fails" = - ]; then
        check "$name: try exits with the demo's code" "$demo_code" "$code"
        check "$name: the demo ran once" 1 "$demo_runs"
        check "$name: the last line is the demo's verdict" "verdict $demo_code" "$(tail -n1 "$run/out")"
    else
        check "$name: try exits 1" 1 "$code"
        check "$name: the older build's demo did not run" 0 "$demo_runs"
        check "$name: try shows the step's log ($shown)" yes \
            "$(grep -qxF -- "$shown" "$run/err" && echo yes || echo "no: $(cat "$run/err")")"
    fi
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
