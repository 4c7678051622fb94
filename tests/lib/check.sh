# shellcheck shell=bash
# Shared by the tests written in bash. Source it.
# check: one line per check, "ok    WHAT", or "FAIL  WHAT" with what was
# expected and what was found; `failures` counts the failed checks.
# winpath: the Windows form of an absolute path (Wine's drive Z: is the root).

failures=0
check() { # check DESCRIPTION EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        printf 'ok    %s\n' "$1"
    else
        printf 'FAIL  %s\n      expected: %s\n      actual:   %s\n' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }"
        failures=$((failures + 1))
    fi
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }
