# shellcheck shell=bash
# The demo that scripts/try runs after the build: the stand-in player and
# remote-host under headless Wine, every key event of the host's list stepped
# through one at a time, and a table of what the plug-in answered and what
# reached the player. Source it after common.sh; do not run it.

DEMO_TIMEOUT=${NIVOLTA_DEMO_TIMEOUT:-30} # seconds to wait for any one answer

demo_die() {
    printf '%s\n' "[nivolta] error: $*" >&2
    if [ -n "${demo_work:-}" ]; then
        local log
        for log in "$demo_work"/*.err; do
            [ -s "$log" ] && printf '%s\n' "--- $(basename "$log"):" >&2 && head -n 20 "$log" >&2
        done
    fi
    exit 1
}

# The Windows form of an absolute path: Wine's drive Z: is the root.
demo_winpath() { printf 'Z:%s' "${1//\//\\}"; }

demo_now_ms() { local t=${EPOCHREALTIME/[.,]/}; printf '%s' "$((t / 1000))"; }

# ---- the player's output: a file it appends to, read as it grows -------------

demo_player_partial=""

# Reads the player's next complete line into demo_line; fails after `timeout` s.
demo_player_next_line() {
    local deadline=$(( $(demo_now_ms) + ${1:-$DEMO_TIMEOUT} * 1000 )) chunk
    while :; do
        if IFS= read -r chunk <&"$demo_player_out"; then
            demo_line=$demo_player_partial$chunk
            demo_player_partial=""
            return 0
        fi
        demo_player_partial+=$chunk # a line still being written
        [ "$(demo_now_ms)" -lt "$deadline" ] || return 1
        kill -0 "$demo_player_pid" 2>/dev/null || demo_die "the stand-in player exited unexpectedly"
        sleep 0.01
    done
}

demo_player_send() { printf '%s\n' "$1" >&"$demo_player_in"; }

# "main WM_CHAR wparam=0x6E lparam=0x0 char='n'" -> "main WM_CHAR 'n'";
# "main WM_KEYDOWN wparam=0x72 lparam=0x0" -> "main WM_KEYDOWN 0x72".
demo_describe_message() {
    local window name wparam lparam char
    read -r window name wparam lparam char <<<"$1"
    local text="$window $name"
    if [[ $char == char=* ]]; then
        text+=" ${char#char=}"
    else
        text+=" ${wparam#wparam=}"
    fi
    [ "$lparam" = lparam=0x0 ] || text+=" $lparam"
    printf '%s' "$text"
}

# Sends `sync TAG` and collects, until its answer, every message the player
# reported in demo_received ("nothing" if none).
demo_player_sync() {
    local tag=$1 messages=()
    demo_player_send "sync $tag"
    while demo_player_next_line; do
        if [ "$demo_line" = "sync $tag" ]; then
            demo_received=${messages[0]:-nothing}
            local m
            for m in "${messages[@]:1}"; do
                demo_received+="; $m"
            done
            demo_message_count=$((demo_message_count + ${#messages[@]}))
            demo_received_count=${#messages[@]}
            demo_received_elsewhere=0
            for m in "${messages[@]}"; do
                [[ $m == "main "* ]] || demo_received_elsewhere=1
            done
            return 0
        fi
        messages+=("$(demo_describe_message "$demo_line")")
    done
    demo_die "no 'sync $tag' from the stand-in player within $DEMO_TIMEOUT s"
}

# ---- start and stop ----------------------------------------------------------

demo_cleanup() {
    local status=$?
    trap - EXIT
    trap '' INT TERM HUP # a second Ctrl-C does not cut the cleanup short
    [ -n "${demo_player_in:-}" ] && exec {demo_player_in}>&-
    [ -n "${demo_host_pid:-}" ] && kill "$demo_host_pid" 2>/dev/null
    [ -n "${demo_player_pid:-}" ] && kill "$demo_player_pid" 2>/dev/null
    nivolta_wine_stop
    [ -n "${demo_work:-}" ] && rm -rf "$demo_work"
    exit "$status"
}

demo_start_player() {
    local player=$1 fifo=$demo_work/player.in log=$demo_work/player.out
    mkfifo "$fifo"
    : >"$log"
    "$NIVOLTA_ROOT/scripts/wine-run" "$player" --output "$(demo_winpath "$log")" \
        <"$fifo" >"$demo_work/player.stdout" 2>"$demo_work/player.err" &
    demo_player_pid=$!
    exec {demo_player_in}>"$fifo"
    exec {demo_player_out}<"$log"
    demo_player_next_line 60 || demo_die "the stand-in player did not report ready within 60 s"
    [[ $demo_line == ready\ * ]] || demo_die "the stand-in player said '$demo_line' instead of 'ready ...'"
    demo_ready=$demo_line
}

demo_stop_player() {
    demo_player_send quit
    while demo_player_next_line 10; do
        [ "$demo_line" = bye ] && break
    done
    [ "$demo_line" = bye ] || demo_die "the stand-in player did not say 'bye' after 'quit'"
    exec {demo_player_in}>&-
    demo_player_in=""
    wait "$demo_player_pid" 2>/dev/null || true
    demo_player_pid=""
}

# ---- the demo ----------------------------------------------------------------

# demo_run BUILD_DIR
demo_run() {
    local build=$1 tool
    for tool in wine wineserver mkfifo sed; do
        command -v "$tool" >/dev/null 2>&1 || nivolta_die "'$tool' is missing (scripts/try installs Wine; mkfifo and sed come with coreutils and sed)"
    done
    local host=$build/remote-host.exe player=$build/stand-in-player.exe dll=$build/Nivolta.dll
    for tool in "$host" "$player" "$dll"; do
        [ -f "$tool" ] || nivolta_die "$tool was not built"
    done
    local dll_w
    dll_w=$(demo_winpath "$dll")

    demo_work=$(mktemp -d)
    trap demo_cleanup EXIT
    trap 'exit 130' INT TERM HUP
    nivolta_log "starting headless Wine ($WINEPREFIX)"
    nivolta_wine_start

    # The plug-in's own names for the programmable functions, for the table.
    local names=() line
    local name_line='^EnumerateProgrammableFunction[(]0x[0-9A-F]+[)] -> "(.*)"$'
    local version_line='^version FileVersion = "(.*)"$'
    local mask_line='^WhatKeysDoYouWant[(][)] -> (.*)$'
    while IFS= read -r line; do
        if [[ $line =~ $name_line ]]; then
            names+=("${BASH_REMATCH[1]}")
        elif [[ $line =~ $version_line ]]; then
            demo_version=${BASH_REMATCH[1]}
        elif [[ $line =~ $mask_line ]]; then
            demo_mask=${BASH_REMATCH[1]}
        fi
    done < <(timeout "$DEMO_TIMEOUT" "$NIVOLTA_ROOT/scripts/wine-run" "$host" "$dll_w" info 2>"$demo_work/info.err")
    [ "${#names[@]}" -gt 0 ] || demo_die "remote-host info gave no programmable function names"

    demo_start_player "$player"
    nivolta_log "stand-in player: $demo_ready"

    coproc DEMO_HOST { exec "$NIVOLTA_ROOT/scripts/wine-run" "$host" "$dll_w" play --step 2>"$demo_work/remote-host.err"; }
    # shellcheck disable=SC2153  # DEMO_HOST_PID is set by coproc
    demo_host_pid=$DEMO_HOST_PID
    # Copies of the coprocess's pipes that a subshell can use too.
    local host_in host_out
    exec {host_in}>&"${DEMO_HOST[1]}" {host_out}<&"${DEMO_HOST[0]}"

    printf '\nNivolta.dll %s, key mask %s, driven by remote-host against the stand-in player\n\n' \
        "${demo_version:-?}" "${demo_mask:-?}"
    # One format for every row of the table.
    local format='%-3s  %-44s  %-6s  %s\n'
    # shellcheck disable=SC2059
    printf "$format" '#' 'event' 'answer' 'what the player received'
    # shellcheck disable=SC2059
    printf "$format" '---' "$(printf '%.0s-' {1..44})" '------' "$(printf '%.0s-' {1..30})"

    local n=0 answers_1=0 answer programmable key state event faults=()
    local call_line='^HandleKey[(]0x([0-9A-F]{8}), 0x([0-9A-F]{8}), 0x([0-9A-F]{8})[)] -> (.*)$'
    demo_message_count=0
    while :; do
        # One line lets remote-host make its next call; once its list is done it
        # has exited and the write fails, which ends the loop too.
        ( trap '' PIPE; printf '\n' >&"$host_in" ) 2>/dev/null || break
        local status=0
        IFS= read -r -t "$DEMO_TIMEOUT" line <&"$host_out" || status=$?
        if [ "$status" -gt 128 ]; then
            demo_die "remote-host gave no answer within $DEMO_TIMEOUT s"
        elif [ "$status" -ne 0 ]; then
            break # end of its output: every event done
        fi
        [[ $line =~ $call_line ]] || demo_die "unexpected line from remote-host: '$line'"
        programmable=$((16#${BASH_REMATCH[1]})) key=$((16#${BASH_REMATCH[2]})) state=$((16#${BASH_REMATCH[3]}))
        answer=${BASH_REMATCH[4]}
        n=$((n + 1))
        [ "$answer" = 1 ] && answers_1=$((answers_1 + 1))
        if [ "$programmable" -ne 0 ]; then
            event="fn $key ${names[key]:-}"
        else
            event="key $key"
        fi
        [ "$state" -eq 1 ] || event+=" (state $state)"
        demo_player_sync "$n"
        # shellcheck disable=SC2059
        printf "$format" "$n" "$event" "$answer" "$demo_received"
        # Whatever the key map, an event posts at most one message, only to the
        # main window, and nothing at all when it is declined.
        if [ "$demo_received_count" -gt 1 ] || [ "$demo_received_elsewhere" -ne 0 ] ||
            { [ "$answer" != 1 ] && [ "$demo_received_count" -ne 0 ]; }; then
            faults+=("#$n $event: answer $answer, received $demo_received")
        fi
    done

    local host_status=0
    wait "$demo_host_pid" || host_status=$?
    demo_host_pid=""
    [ "$host_status" -eq 0 ] || demo_die "remote-host exited with code $host_status"
    [ "$n" -gt 0 ] || demo_die "remote-host made no call"

    demo_stop_player
    printf '\n%d events: %d consumed (answer 1), %d not (answer 0); %d messages reached the player.\n' \
        "$n" "$answers_1" "$((n - answers_1))" "$demo_message_count"
    if [ "${#faults[@]}" -gt 0 ]; then
        printf 'the player received more than one message, a message elsewhere than its main window, or a message for a declined event:\n' >&2
        printf '  %s\n' "${faults[@]}" >&2
        return 1
    fi
}
