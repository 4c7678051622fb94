#!/usr/bin/env bash
# Every script the project runs by hand (each executable file of scripts/ and
# scripts/lib/, and CI's .ci/run) answers --help and -h with its usage on standard output and
# exit code 0, and does nothing else: with stand-in commands first on PATH
# that record each call (tests/lib/fakes.sh), none is called, and no build
# folder appears.
#   help_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
source "$here/../lib/fakes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Whatever a script could install, build, start or pin with.
fakes_in "$work/fakes"
for command in dpkg dpkg-query apt-get sudo cmake ctest ninja wine wineboot wineserver taskset Xvfb xdotool \
    import git unzip zip osslsigncode; do
    fake "$command" "echo \"$command \$*\" >>\"\$FAKE_CALLS/calls\""
done

scripts=$(cd "$source_dir" && { find scripts -type f -perm -u+x && echo .ci/run; } | LC_ALL=C sort)
check "the scripts are found" yes "$([ -n "$scripts" ] && echo yes || echo no)"
for script in $scripts; do
    for option in --help -h; do
        run=$work/run && rm -rf "$run" && mkdir -p "$run/calls"
        env -u NIVOLTA_WINEPREFIX PATH="$work/fakes:$PATH" NIVOLTA_BUILD="$run/build" FAKE_CALLS="$run/calls" \
            "$source_dir/$script" "$option" >"$run/out" 2>"$run/err" </dev/null
        code=$?
        check "$script $option: exit code 0" 0 "$code"
        check "$script $option: a usage line naming it" yes \
            "$(grep -q "^Usage: .*$(basename "$script")" "$run/out" && echo yes || echo "no: $(head -c 300 "$run/out")")"
        check "$script $option: nothing on standard error" "" "$(cat "$run/err")"
        check "$script $option: no command called" "" "$(cat "$run/calls/calls" 2>/dev/null)"
        check "$script $option: no build folder made" no "$([ -e "$run/build" ] && echo yes || echo no)"
    done
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
