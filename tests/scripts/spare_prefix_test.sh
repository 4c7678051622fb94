#!/usr/bin/env bash
# The spare Wine prefixes of scripts/lib/common.sh, on a small stand-in
# prefix (no Wine is run): a spare shares Wine's program files with the
# prefix and owns a copy of everything else, so what a test writes in a spare
# never reaches the prefix; spares past the count go; a shared file written
# in place is found whatever times it was given, and the prefix and its
# spares are removed; a spare of copies, or one older than the prefix's last
# update, is made again.
#   spare_prefix_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=$work/build
prefix=$build/wine-prefix
# make_prefix: a prefix as nivolta_wine_prefix leaves it, with a file of each kind.
make_prefix() {
    rm -rf "$build" && mkdir -p "$build"
    mkdir -p "$prefix/drive_c/windows/system32" "$prefix/drive_c/users/me/Temp"
    printf '#arch=win32\nregistry\n' >"$prefix/system.reg"
    echo "user registry" >"$prefix/user.reg"
    echo "[fonts]" >"$prefix/drive_c/windows/win.ini"
    echo "kernel" >"$prefix/drive_c/windows/system32/kernel32.dll"
    echo "program" >"$prefix/drive_c/windows/system32/cmd.exe"
    echo "a test's own program" >"$prefix/drive_c/users/me/Temp/left.exe"
    echo "wine 8.0" >"$prefix/.update-timestamp"
    echo "null" >"$prefix/.nivolta-ready"
}
# in_spare N COMMAND...: runs COMMAND with common.sh sourced for spare N
# (none for the prefix itself).
in_spare() {
    local spare=$1
    shift
    (
        export NIVOLTA_BUILD=$build NIVOLTA_WINEARCH=win32 NIVOLTA_WINE_SPARE=$spare
        unset NIVOLTA_WINEPREFIX
        source "$source_dir/scripts/lib/common.sh"
        "$@"
    )
}
inode() { stat -c %i "$1"; }
same_file() { [ "$(inode "$1")" = "$(inode "$2")" ] && echo shared || echo own; }
prefixes() { find "$build" -maxdepth 1 -name 'wine-prefix*' -type d -printf '%f\n' | sort | tr '\n' ' '; }

make_prefix
in_spare "" nivolta_wine_make_spares 2 2>"$work/log"
check "two spares are made" "wine-prefix wine-prefix-spare1 wine-prefix-spare2 " "$(prefixes)"
# file | shared with the prefix, or its own copy
for row in "drive_c/windows/system32/kernel32.dll|shared" "drive_c/windows/system32/cmd.exe|shared" \
    "system.reg|own" "user.reg|own" "drive_c/windows/win.ini|own" "drive_c/users/me/Temp/left.exe|own"; do
    IFS='|' read -r file expected <<<"$row"
    check "$file: $expected" "$expected" "$(same_file "$prefix/$file" "$prefix-spare1/$file")"
done
echo "written by a test" >>"$prefix-spare1/user.reg"
echo "a test's file" >"$prefix-spare1/drive_c/users/me/Temp/scratch.txt"
check "what is written in the spare stays out of the prefix" "user registry|none" \
    "$(cat "$prefix/user.reg")|$([ -e "$prefix/drive_c/users/me/Temp/scratch.txt" ] && echo there || echo none)"
check "nothing shared changed: no complaint" "0|" "$(in_spare "" nivolta_wine_spares_unchanged 2>&1; echo "$?|")"
in_spare "" nivolta_wine_make_spares 1 2>/dev/null
check "a spare past the count is removed" "wine-prefix wine-prefix-spare1 " "$(prefixes)"

# A shared file written in place after the spares were made, its times put
# back as a copy that keeps them would leave them: found, named, and the
# build's prefix and its spares removed.
in_spare "" nivolta_wine_make_spares 2 2>/dev/null
kernel=$prefix/drive_c/windows/system32/kernel32.dll
# Later than the spares' stamp by more than the kernel's clock tick, as any
# real write is: within one tick the two times are equal.
sleep 0.1
touch -r "$kernel" "$work/times" && echo "patched" >>"$kernel" && touch -r "$work/times" "$kernel"
complaint=$(in_spare "" nivolta_wine_spares_unchanged 2>&1)
check "a changed shared file fails the check" 1 "$?"
check "the complaint names the file" yes \
    "$(grep -q 'spare1/drive_c/windows/system32/kernel32.dll' <<<"$complaint" && echo yes || echo "no: $complaint")"
check "the prefix and its spares are removed" "" "$(prefixes)"

# A spare an older script made, every file copied, and one made before the
# prefix was updated: each made again (what a test left there goes), sharing
# the prefix's files.
for row in "made of copies|cp -a" "made before an update|update"; do
    IFS='|' read -r name how <<<"$row"
    make_prefix
    in_spare "" nivolta_wine_make_spares 1 2>/dev/null
    if [ "$how" = update ]; then
        echo "wine 8.1" >"$prefix/.update-timestamp"
    else
        rm -rf "$prefix-spare1" && cp -a "$prefix" "$prefix-spare1"
    fi
    echo "left by a test" >"$prefix-spare1/drive_c/users/me/Temp/left.txt"
    in_spare "" nivolta_wine_make_spares 1 2>/dev/null
    check "a spare $name is made again, sharing the prefix's files" "gone shared" \
        "$([ -e "$prefix-spare1/drive_c/users/me/Temp/left.txt" ] && echo kept || echo gone) $(same_file "$kernel" \
            "$prefix-spare1/drive_c/windows/system32/kernel32.dll")"
done
# An unchanged spare is kept.
echo "left by a test" >"$prefix-spare1/drive_c/users/me/Temp/left.txt"
in_spare "" nivolta_wine_make_spares 1 2>/dev/null
check "an unchanged spare is kept" kept "$([ -e "$prefix-spare1/drive_c/users/me/Temp/left.txt" ] && echo kept || echo gone)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
