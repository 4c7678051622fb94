# Shared by the project's scripts: where things are, installing what is
# missing, and the project's own headless Wine prefix. Source it; do not run it.

NIVOLTA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
NIVOLTA_BUILD="${NIVOLTA_BUILD:-$NIVOLTA_ROOT/build}"
# The Windows the programs run on: win32 (the default), or win64, where the
# 32-bit programs run under WoW64 as on most users' machines. Each has a prefix
# of its own in the build folder (NIVOLTA_WINEPREFIX names another). Exported,
# so every program of one run (CTest's emulator too) uses the same one.
export NIVOLTA_WINEARCH="${NIVOLTA_WINEARCH:-win32}"
case "$NIVOLTA_WINEARCH" in
    win32) NIVOLTA_MAIN_PREFIX="${NIVOLTA_WINEPREFIX:-$NIVOLTA_BUILD/wine-prefix}" ;;
    win64) NIVOLTA_MAIN_PREFIX="${NIVOLTA_WINEPREFIX:-$NIVOLTA_BUILD/wine-prefix-win64}" ;;
    *) printf '%s\n' "[nivolta] error: NIVOLTA_WINEARCH is win32 or win64, not '$NIVOLTA_WINEARCH'" >&2; exit 1 ;;
esac
# NIVOLTA_WINE_SPARE=N (1, 2, ...) picks the arch's Nth spare prefix instead,
# PREFIX-spareN: a copy of the prefix with a Wine server of its own, so that
# what runs there sees no process of what runs in the others (the tests that
# must be alone in theirs run there, see tests/CMakeLists.txt).
NIVOLTA_WINE_SPARE="${NIVOLTA_WINE_SPARE:-}"
case "$NIVOLTA_WINE_SPARE" in
    "") export WINEPREFIX="$NIVOLTA_MAIN_PREFIX" ;;
    *[!0-9]* | 0*) printf '%s\n' "[nivolta] error: NIVOLTA_WINE_SPARE is a number from 1, not '$NIVOLTA_WINE_SPARE'" >&2; exit 1 ;;
    *) export WINEPREFIX="$NIVOLTA_MAIN_PREFIX-spare$NIVOLTA_WINE_SPARE" ;;
esac
export WINEARCH=$NIVOLTA_WINEARCH
export WINEDEBUG="${WINEDEBUG:--all}"
# The prefix's graphics driver: null (the default: no display needed), or x11
# for a prefix whose windows show on the X display DISPLAY names (for pictures
# of them; name that prefix with NIVOLTA_WINEPREFIX, as the two never mix).
NIVOLTA_WINE_GRAPHICS="${NIVOLTA_WINE_GRAPHICS:-null}"
case "$NIVOLTA_WINE_GRAPHICS" in
    null | x11) ;;
    *) printf '%s\n' "[nivolta] error: NIVOLTA_WINE_GRAPHICS is null or x11, not '$NIVOLTA_WINE_GRAPHICS'" >&2; exit 1 ;;
esac
# Keep Wine from offering to install Mono and Gecko into a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

NIVOLTA_PACKAGES=(cmake ninja-build g++-mingw-w64-i686 googletest wine wine32:i386 wine64 zip unzip dos2unix osslsigncode openssl
    ccache)

nivolta_log() { printf '%s\n' "[nivolta] $*" >&2; }
nivolta_die() { printf '%s\n' "[nivolta] error: $*" >&2; exit 1; }

# nivolta_help SCRIPT [ARGUMENT]: when ARGUMENT is -h or --help, prints
# SCRIPT's opening comment (from the line after #! to the first line that is
# no comment, each without its "# "), which ends with its usage, and exits 0
# before anything is installed, built or started.
nivolta_help() {
    case "${2:-}" in
    -h | --help)
        sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$1"
        exit 0
        ;;
    esac
}

# Runs a command as root: directly when we are root, else through sudo.
nivolta_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        nivolta_die "need root (or sudo) to run: $*"
    fi
}

# Installs NIVOLTA_PACKAGES (the toolchain, Wine with its 32-bit and 64-bit
# parts, GoogleTest, and zip, unzip, dos2unix, osslsigncode and openssl for
# the release, ccache for the release tests' builds), but only what is
# missing: a second run installs nothing.
nivolta_install() {
    command -v dpkg >/dev/null 2>&1 || nivolta_die "this script installs with apt on Debian or Ubuntu"
    local missing=() p need_i386=0
    if ! dpkg --print-foreign-architectures | grep -qx i386 && [ "$(dpkg --print-architecture)" != i386 ]; then
        need_i386=1
    fi
    for p in "${NIVOLTA_PACKAGES[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
            missing+=("$p")
        fi
    done
    if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    nivolta_log "installing: ${missing[*]}"
    if [ "$need_i386" -eq 1 ]; then
        nivolta_as_root dpkg --add-architecture i386
    fi
    nivolta_as_root apt-get update -q
    nivolta_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds with the project's preset, warnings as errors (one
# build for every script, so none rebuilds another's for a flag). Extra
# arguments go to the configure step after that (-DNIVOLTA_WERROR=OFF turns
# it off for the builds of that folder until a script configures it again).
nivolta_build() {
    cmake --preset mingw -S "$NIVOLTA_ROOT" -B "$NIVOLTA_BUILD" -DNIVOLTA_WERROR=ON "$@" >/dev/null ||
        nivolta_die "configure failed"
    cmake --build "$NIVOLTA_BUILD" || nivolta_die "build failed"
}

# Creates the Wine prefix once: of the arch WINEARCH names, null graphics
# driver (no display needed; NIVOLTA_WINE_GRAPHICS=x11 keeps Wine's X11
# driver instead), crash dialogs off so a crashing program exits
# instead of hanging. A 64-bit prefix runs its own helper programs with
# /usr/lib/wine/wine64 (package wine64), the 32-bit ones with
# /usr/lib/wine/wine (wine32), which the `wine` command starts.
nivolta_wine_prefix() {
    if [ "$WINEPREFIX" != "$NIVOLTA_MAIN_PREFIX" ]; then
        nivolta_wine_spare_prefix
        return
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ -f "$WINEPREFIX/.nivolta-ready" ]; then
            grep -qx "#arch=$WINEARCH" "$WINEPREFIX/system.reg" ||
                nivolta_die "$WINEPREFIX is not a $WINEARCH prefix: name another with NIVOLTA_WINEPREFIX"
            # The marker names the driver; an empty one (older prefixes) means null.
            local made
            made=$(cat "$WINEPREFIX/.nivolta-ready")
            [ "${made:-null}" = "$NIVOLTA_WINE_GRAPHICS" ] ||
                nivolta_die "$WINEPREFIX does not use the $NIVOLTA_WINE_GRAPHICS graphics driver: name another with NIVOLTA_WINEPREFIX"
        else
            nivolta_log "creating Wine prefix $WINEPREFIX"
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1
            if [ "$NIVOLTA_WINE_GRAPHICS" = null ]; then
                wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
            fi
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
            # The graphics setting takes effect only after the server restarts.
            wineserver -k
            wineserver -w
            echo "$NIVOLTA_WINE_GRAPHICS" >"$WINEPREFIX/.nivolta-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
}

# A spare prefix (NIVOLTA_WINE_SPARE) is made from the arch's prefix (made
# first if need be), in a second or two and for a few megabytes: Wine's
# program files under drive_c/windows and drive_c/Program Files (99% of a
# prefix's 600 MB or 1.3 GB) are only read once a prefix is made, so the
# spare shares them with the prefix through hard links; every other file (the
# registry, which Wine writes in place, .ini files, the users' folders, where
# tests write) is a copy of its own. It is made under the prefix's lock, so
# never while the prefix is being made, and made again when it is missing,
# when an older script made it of copies, or when the prefix was updated
# since (Wine rewrites its .update-timestamp then, after an upgrade; the
# spare keeps the one it was made from in .nivolta-made-from).
# nivolta_wine_shared_test ROOT: sets `shared_test` to find(1)'s test for a
# file under prefix ROOT that its spares share.
nivolta_wine_shared_test() {
    shared_test=(\( \( -path "$1/drive_c/windows/*" -o -path "$1/drive_c/Program Files*/*" \)
        \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' -o -name '*.ocx' -o -name '*.acm'
        -o -name '*.cpl' -o -name '*.tlb' -o -name '*.nls' -o -name '*.ds' -o -name '*.vxd' -o -name '*.com'
        -o -name '*.msstyles' \) \))
}
nivolta_wine_spare_prefix() {
    local spare=$WINEPREFIX shared_test
    WINEPREFIX=$NIVOLTA_MAIN_PREFIX nivolta_wine_prefix
    (
        flock 9
        if [ ! -f "$spare/.nivolta-ready" ] ||
            [ -z "$(find "$spare/drive_c/windows/system32/kernel32.dll" -links +1 2>/dev/null)" ] ||
            ! cmp -s "$NIVOLTA_MAIN_PREFIX/.update-timestamp" "$spare/.nivolta-made-from"; then
            nivolta_log "making Wine prefix $spare from $NIVOLTA_MAIN_PREFIX"
            rm -rf "$spare" "$spare.copy"
            nivolta_wine_shared_test "$spare.copy"
            # Under the prefix's own lock, so that it is not being made meanwhile.
            (
                flock 8 &&
                    cp -al "$NIVOLTA_MAIN_PREFIX" "$spare.copy" &&
                    rm -f "$spare.copy/.nivolta-ready" &&
                    cp "$NIVOLTA_MAIN_PREFIX/.update-timestamp" "$spare.copy/.nivolta-made-from" &&
                    find "$spare.copy" -type f ! "${shared_test[@]}" -print0 |
                    while IFS= read -r -d '' file; do
                        cp -p "$file" "$file.own" && mv -f "$file.own" "$file" || exit 1
                    done
            ) 8>"$NIVOLTA_MAIN_PREFIX.lock" || nivolta_die "cannot make $spare from $NIVOLTA_MAIN_PREFIX"
            mv "$spare.copy" "$spare"
            cp "$NIVOLTA_MAIN_PREFIX/.nivolta-ready" "$spare/.nivolta-ready"
        fi
    ) 9>"$spare.lock"
}

# Makes the arch's spare prefixes 1 to COUNT as need be, removes any others,
# and marks the time (NIVOLTA_MAIN_PREFIX.spares-made): from then on no file
# the spares share with the prefix changes, which nivolta_wine_spares_unchanged
# checks.
nivolta_wine_make_spares() {
    local count=$1 spare number
    for ((number = 1; number <= count; ++number)); do
        (export WINEPREFIX="$NIVOLTA_MAIN_PREFIX-spare$number" && nivolta_wine_prefix)
    done
    for spare in "$NIVOLTA_MAIN_PREFIX"-spare*/; do
        number=${spare%/}
        number=${number##*-spare}
        [[ $number =~ ^[0-9]+$ ]] && ((number > count)) || continue
        rm -rf "${spare%/}" "${spare%/}.lock"
    done
    touch "$NIVOLTA_MAIN_PREFIX.spares-made"
}

# Fails, naming them, when files that the arch's spare prefixes share with
# the prefix changed since nivolta_wine_make_spares: their change time, which
# nothing can set back, is later (a write in place through any of the links,
# whatever times it left). Such a change reached the prefix and every spare
# at once, so the spares are removed, and the prefix too when it is the
# build's own (one named with NIVOLTA_WINEPREFIX is left to its owner).
nivolta_wine_spares_unchanged() {
    local made="$NIVOLTA_MAIN_PREFIX.spares-made" changed=() spare shared_test
    [ -f "$made" ] || return 0
    for spare in "$NIVOLTA_MAIN_PREFIX"-spare*/; do
        spare=${spare%/}
        [ -f "$spare/.nivolta-ready" ] || continue
        nivolta_wine_shared_test "$spare"
        while IFS= read -r -d '' file; do changed+=("$file"); done < <(
            find "$spare" -type f "${shared_test[@]}" -links +1 -cnewer "$made" -print0)
    done
    [ "${#changed[@]}" -eq 0 ] && return 0
    printf '%s\n' "[nivolta] error: ${#changed[@]} file(s) shared by the spare Wine prefixes changed after they were made:" \
        "${changed[@]:0:10}" >&2
    rm -rf "$NIVOLTA_MAIN_PREFIX"-spare* "$made"
    if [ "$NIVOLTA_MAIN_PREFIX" = "$NIVOLTA_BUILD/wine-prefix" ] || [ "$NIVOLTA_MAIN_PREFIX" = "$NIVOLTA_BUILD/wine-prefix-win64" ]; then
        rm -rf "$NIVOLTA_MAIN_PREFIX"
        nivolta_die "removed $NIVOLTA_MAIN_PREFIX and its spare prefixes: the next run makes them afresh"
    fi
    nivolta_die "removed the spare prefixes of $NIVOLTA_MAIN_PREFIX, whose own files changed too: check it, or make it afresh"
}

# Starts the prefix's server, to stay up until nivolta_wine_stop, and Wine's
# helper processes, so that programs run afterwards share them instead of each
# starting its own and waiting for them to go. Both outlive the caller, so
# none of them keeps the caller's input or output open (CTest waits until a
# test's output closes).
nivolta_wine_start() {
    nivolta_wine_prefix
    # Exits non-zero when the server is already up; the next command shows whether it works.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The tests are 32-bit programs: in a 64-bit prefix the first one would
    # bring up the WoW64 side (its own 32-bit processes) and wait on it, so
    # one is started here.
    if [ "$WINEARCH" = win64 ]; then
        wine 'C:\windows\syswow64\cmd.exe' /c exit </dev/null >/dev/null 2>&1 || true
    fi
}

# Stops this prefix's server only.
nivolta_wine_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

# The same for the arch's prefix and its first COUNT spare prefixes, side by
# side, once the spares are made (nivolta_wine_make_spares).
nivolta_wine_start_all() {
    local count=$1 spare
    nivolta_wine_make_spares "$count"
    nivolta_wine_start
    for ((spare = 1; spare <= count; ++spare)); do
        (export WINEPREFIX="$NIVOLTA_MAIN_PREFIX-spare$spare" && nivolta_wine_start) &
    done
    wait
}

# Stops the servers of the arch's prefix and of every spare prefix it has.
nivolta_wine_stop_all() {
    local spare
    nivolta_wine_stop
    for spare in "$NIVOLTA_MAIN_PREFIX"-spare*/; do
        [ -d "$spare" ] || continue
        (export WINEPREFIX="${spare%/}" && nivolta_wine_stop) &
    done
    wait
}
