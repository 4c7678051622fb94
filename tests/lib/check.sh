# shellcheck shell=bash
# One line per check for the tests written in bash: "ok    WHAT", or "FAIL  WHAT"
# with what was expected and what was found. Source it; `failures` counts the
# failed checks.

failures=0
check() { # check DESCRIPTION EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        printf 'ok    %s\n' "$1"
    else
        printf 'FAIL  %s\n      expected: %s\n      actual:   %s\n' "$1" "${2//$'\n'/ }" "${3//$'\n'/ }"
        failures=$((failures + 1))
    fi
}
