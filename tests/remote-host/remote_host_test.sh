#!/usr/bin/env bash
# remote-host.exe seen from outside: its output, its exit codes and its error
# messages, on the real Nivolta.dll and on probe plug-ins that record what
# they receive.
#   remote_host_test.sh GROUP BUILD_DIR WINE_RUN
# GROUP is one of: nivolta (the real plug-in, no player running), probe, errors.
# Each case runs remote-host once and compares its exit code, its whole standard
# output (line by line; a line written "glob:PATTERN" matches a shell pattern)
# and a text its standard error must contain ("" = it must be empty).
set -uo pipefail

group=$1
build=$2
wine_run=$3
remote_host=$build/remote-host.exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh" # winpath

nivolta=$(winpath "$build/Nivolta.dll")
probe=$(winpath "$build/remote_host_probe.dll")
probe_no_handle_key=$(winpath "$build/remote_host_probe_no_handle_key.dll")
probe_two_missing=$(winpath "$build/remote_host_probe_two_missing.dll")
missing=$(winpath "$work/no-such-plugin.dll")
printf 'This is a text file, not a DLL.\n' >"$work/not-a-dll.txt"
not_a_dll=$(winpath "$work/not-a-dll.txt")

failures=0
cases=0
stdin_text=""

# Standard input for the following cases.
input() { stdin_text=$1; }

# expect NAME EXIT_CODE STDOUT STDERR_CONTAINS -- ARGS...
expect() {
    local name=$1 want_rc=$2 want_out=$3 want_err=$4
    shift 5
    cases=$((cases + 1))
    printf '%s' "$stdin_text" >"$work/stdin"
    timeout 60 "$wine_run" "$remote_host" "$@" <"$work/stdin" >"$work/out" 2>"$work/err"
    local rc=$? problems=()
    [ "$rc" -eq 124 ] && problems+=("timed out after 60 s")
    [ "$rc" -eq "$want_rc" ] || problems+=("exit code: expected $want_rc, actual $rc")

    local -a want_lines got_lines
    mapfile -t want_lines < <(printf '%s' "$want_out")
    mapfile -t got_lines <"$work/out"
    local i n=$(( ${#want_lines[@]} > ${#got_lines[@]} ? ${#want_lines[@]} : ${#got_lines[@]} ))
    for ((i = 0; i < n; i++)); do
        local want=${want_lines[i]-<no line>} got=${got_lines[i]-<no line>}
        if [[ $want == glob:* ]]; then
            # shellcheck disable=SC2053  # the right side is a pattern on purpose
            [[ $got == ${want#glob:} ]] && continue
        else
            [[ $got == "$want" ]] && continue
        fi
        problems+=("stdout line $((i + 1)): expected '$want', actual '$got'")
    done

    if [ -z "$want_err" ]; then
        [ -s "$work/err" ] && problems+=("stderr: expected nothing, actual '$(head -c 400 "$work/err")'")
    elif ! grep -qF -- "$want_err" "$work/err"; then
        problems+=("stderr: expected to contain '$want_err', actual '$(head -c 400 "$work/err")'")
    fi

    if [ "${#problems[@]}" -eq 0 ]; then
        printf 'ok    %s\n' "$name"
    else
        failures=$((failures + 1))
        printf 'FAIL  %s (remote-host %s)\n' "$name" "$*"
        printf '        %s\n' "${problems[@]}"
    fi
}

# Lines, one per argument.
lines() { printf '%s\n' "$@"; }

case $group in
nivolta)
    # Nothing else in the prefix has the player's windows (these cases hold the
    # desktop lock), so every key is refused and the player is not in focus.
    expect "info: key mask, the seven names, the version strings" 0 "$(lines \
        'WhatKeysDoYouWant() -> 0x00007A9A' \
        'EnumerateProgrammableFunction(0x00000000) -> "Change Karaoke mode"' \
        'EnumerateProgrammableFunction(0x00000001) -> "Select camera angle"' \
        'EnumerateProgrammableFunction(0x00000002) -> "Select audio flow"' \
        'EnumerateProgrammableFunction(0x00000003) -> "Select subtitle"' \
        'EnumerateProgrammableFunction(0x00000004) -> "Return to previous menu"' \
        'EnumerateProgrammableFunction(0x00000005) -> "Set A and B points for repeat sequence"' \
        'EnumerateProgrammableFunction(0x00000006) -> "Jump to a bookmarked scene"' \
        'EnumerateProgrammableFunction(0x00000007) -> null' \
        'version FileVersion = "1.0.0.0"' \
        'version ProductVersion = "1.0.0.0"' \
        'version ProductName = "Nivolta"' \
        'glob:version FileDescription = "?*"' \
        'version OriginalFilename = "nivolta.dll"' \
        'glob:version CompanyName = "?*"' \
        'glob:version LegalCopyright = "?*"')" "" -- "$nivolta" info
    expect "key: upper halves shown in full" 0 \
        'HandleKey(0x00000000, 0xFFFF0026, 0x00010001) -> 0' "" -- "$nivolta" key 0xFFFF0026 0x00010001
    expect "key: state defaults to 1" 0 \
        'HandleKey(0x00000000, 0x00000017, 0x00000001) -> 0' "" -- "$nivolta" key 23
    expect "fn: programmable 1, state given" 0 \
        'HandleKey(0x00000001, 0x00000006, 0x00000002) -> 0' "" -- "$nivolta" fn 6 2
    expect "focus: no player, not in focus" 0 'AreYouInFocus() -> 0' "" -- "$nivolta" focus
    ;;

probe)
    expect "info: mask in hex, names escaped, stops at the first null, no version resource" 0 "$(lines \
        'probe loaded' \
        'probe WhatKeysDoYouWant' \
        'WhatKeysDoYouWant() -> 0x80000001' \
        'probe EnumerateProgrammableFunction 0x00000000' \
        'EnumerateProgrammableFunction(0x00000000) -> "plain name"' \
        'probe EnumerateProgrammableFunction 0x00000001' \
        'EnumerateProgrammableFunction(0x00000001) -> "tab\x09here \"quoted\" back\\slash \xE9"' \
        'probe EnumerateProgrammableFunction 0x00000002' \
        'EnumerateProgrammableFunction(0x00000002) -> null' \
        'version resource: none')" "" -- "$probe" info
    expect "key: both halves of every slot reach the plug-in" 0 "$(lines \
        'probe loaded' \
        'probe HandleKey 0x00000000 0xFFFF0026 0x00010001' \
        'HandleKey(0x00000000, 0xFFFF0026, 0x00010001) -> 7')" "" -- "$probe" key 0xFFFF0026 0x00010001
    expect "key: largest decimal and hex numbers" 0 "$(lines \
        'probe loaded' \
        'probe HandleKey 0x00000000 0xFFFFFFFF 0xFFFFFFFF' \
        'HandleKey(0x00000000, 0xFFFFFFFF, 0xFFFFFFFF) -> 7')" "" -- "$probe" key 4294967295 0XffffFFFF
    expect "fn: programmable 1, state defaults to 1, leading zeros are decimal" 0 "$(lines \
        'probe loaded' \
        'probe HandleKey 0x00000001 0x0000000A 0x00000001' \
        'HandleKey(0x00000001, 0x0000000A, 0x00000001) -> 7')" "" -- "$probe" fn 010
    expect "focus: answer passed through" 0 "$(lines \
        'probe loaded' 'probe AreYouInFocus' 'AreYouInFocus() -> 2')" "" -- "$probe" focus
    expect "about: parent 0, negative answer passed through" 0 "$(lines \
        'probe loaded' 'probe Configure 0x00000000' 'Configure(0x00000000) -> -1')" "" -- "$probe" about

    # The host's own list: fixed keys 23..49 in state 1, keys 25 and 26 in
    # state 2, programmable functions 0..6 in state 1.
    play=('probe loaded')
    add_play() {
        local call
        call=$(printf '0x%08X 0x%08X 0x%08X' "$1" "$2" "$3")
        play+=("probe HandleKey $call" "HandleKey(${call// /, }) -> 7")
    }
    for key in $(seq 23 49); do add_play 0 "$key" 1; done
    add_play 0 25 2
    add_play 0 26 2
    for index in $(seq 0 6); do add_play 1 "$index" 1; done
    input ""
    expect "play: every event of the host's list, in order" 0 "$(lines "${play[@]}")" "" -- "$probe" play
    input $'\n\n\n'
    expect "play --step: one call per input line, stops at end of input" 0 "$(lines "${play[@]:0:7}")" "" \
        -- "$probe" play --step
    input ""
    expect "play --step: no input, no call" 0 'probe loaded' "" -- "$probe" play --step
    input "$(printf 'x\n%.0s' $(seq 1 40))" # the last line without its newline
    expect "play --step: more lines than events" 0 "$(lines "${play[@]}")" "" -- "$probe" play --step
    ;;

errors)
    # Bad usage is reported before anything is loaded: the probe (PROBE in the
    # table) would print "probe loaded" the moment it was.
    usage_cases=(
        "no arguments|missing PLUGIN and COMMAND"
        "PROBE|missing COMMAND"
        "PROBE jump|unknown command 'jump'"
        "PROBE key|missing argument for 'key'"
        "PROBE fn|missing argument for 'fn'"
        "PROBE key 1 2 3|too many arguments for 'key': unexpected '3'"
        "PROBE info 1|too many arguments for 'info': unexpected '1'"
        "PROBE focus now|too many arguments for 'focus': unexpected 'now'"
        "PROBE about 0|too many arguments for 'about': unexpected '0'"
        "PROBE play --fast|unknown option for 'play': '--fast'"
        "PROBE play --step 1|too many arguments for 'play': unexpected '1'"
        "PROBE key 0x100000000|not a 32-bit number: '0x100000000'"
        "PROBE key 4294967296|not a 32-bit number: '4294967296'"
        "PROBE key 1 99999999999999999999|not a 32-bit number: '99999999999999999999'"
        "PROBE fn 12x|not a 32-bit number: '12x'"
        "PROBE fn -1|not a 32-bit number: '-1'"
        "PROBE fn +1|not a 32-bit number: '+1'"
        "PROBE key 0x|not a 32-bit number: '0x'"
        "PROBE key 0xG|not a 32-bit number: '0xG'"
        "PROBE key 1 2.5|not a 32-bit number: '2.5'"
    )
    for entry in "${usage_cases[@]}"; do
        IFS=' ' read -r -a args <<<"${entry%%|*}"
        [ "${args[0]}" = no ] && args=()
        for i in "${!args[@]}"; do
            [ "${args[i]}" = PROBE ] && args[i]=$probe
        done
        expect "usage: ${entry%%|*}" 2 "" "${entry#*|}" -- "${args[@]}"
    done
    expect "usage: empty number" 2 "" "not a 32-bit number: ''" -- "$probe" key ""

    expect "load: missing file" 3 "" "remote-host: cannot load plug-in '$missing': " -- "$missing" info
    expect "load: a text file" 3 "" "remote-host: cannot load plug-in '$not_a_dll': " -- "$not_a_dll" info
    # All five are resolved before any is called: the probe prints nothing but its load.
    expect "exports: one missing" 4 'probe loaded' \
        "remote-host: plug-in '$probe_no_handle_key' lacks export(s): HandleKey" -- "$probe_no_handle_key" key 38
    expect "exports: two missing, both named" 4 'probe loaded' \
        "lacks export(s): WhatKeysDoYouWant, AreYouInFocus" -- "$probe_two_missing" info
    ;;

*)
    echo "unknown group '$group'" >&2
    exit 2
    ;;
esac

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
