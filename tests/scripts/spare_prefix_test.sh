#!/usr/bin/env bash
# The spare Wine prefixes of scripts/lib/common.sh, on a small stand-in
# prefix (no Wine is run): a spare shares Wine's program files with the
# prefix and owns a copy of everything else, so what a test writes in a spare
# never reaches the prefix; a change to a shared file is found and both are
# removed; a spare made by copying every file is made again.
#   spare_prefix_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix=$work/wine-prefix
# make_prefix: a prefix as nivolta_wine_prefix leaves it, with a file of each kind.
make_prefix() {
    rm -rf "$prefix" "$prefix"-spare*
    mkdir -p "$prefix/drive_c/windows/system32" "$prefix/drive_c/users/me/Temp"
    printf '#arch=win32\nregistry\n' >"$prefix/system.reg"
    echo "user registry" >"$prefix/user.reg"
    echo "[fonts]" >"$prefix/drive_c/windows/win.ini"
    echo "kernel" >"$prefix/drive_c/windows/system32/kernel32.dll"
    echo "program" >"$prefix/drive_c/windows/system32/cmd.exe"
    echo "null" >"$prefix/.nivolta-ready"
    touch -d '-1 hour' "$prefix"/drive_c/windows/system32/*
}
# in_spare N COMMAND...: runs COMMAND with common.sh sourced for spare N.
in_spare() {
    local spare=$1
    shift
    (
        export NIVOLTA_WINEPREFIX=$prefix NIVOLTA_WINEARCH=win32 NIVOLTA_WINE_SPARE=$spare
        source "$source_dir/scripts/lib/common.sh"
        "$@"
    )
}
inode() { stat -c %i "$1"; }
same_file() { [ "$(inode "$1")" = "$(inode "$2")" ] && echo shared || echo own; }

make_prefix
in_spare 1 nivolta_wine_prefix 2>"$work/log"
check "the spare is made" yes "$([ -f "$prefix-spare1/.nivolta-ready" ] && echo yes || echo "no: $(cat "$work/log")")"
# file | shared with the prefix, or its own copy
for row in "drive_c/windows/system32/kernel32.dll|shared" "drive_c/windows/system32/cmd.exe|shared" \
    "system.reg|own" "user.reg|own" "drive_c/windows/win.ini|own"; do
    IFS='|' read -r file expected <<<"$row"
    check "$file: $expected" "$expected" "$(same_file "$prefix/$file" "$prefix-spare1/$file")"
done
echo "written by a test" >>"$prefix-spare1/user.reg"
echo "a test's file" >"$prefix-spare1/drive_c/users/me/Temp/scratch.txt"
check "what is written in the spare stays out of the prefix" "user registry|none" \
    "$(cat "$prefix/user.reg")|$([ -e "$prefix/drive_c/users/me/Temp/scratch.txt" ] && echo there || echo none)"
check "nothing shared changed: no complaint" "0|" "$(in_spare "" nivolta_wine_spares_unchanged 2>&1; echo "$?|")"

# A shared file changed in place after the spare was made: found, named, and
# the prefix and its spares removed.
in_spare 2 nivolta_wine_prefix 2>/dev/null
echo "patched" >>"$prefix/drive_c/windows/system32/kernel32.dll"
complaint=$(in_spare "" nivolta_wine_spares_unchanged 2>&1)
check "a changed shared file fails the check" 1 "$?"
check "the complaint names the file" yes \
    "$(grep -q 'spare1/drive_c/windows/system32/kernel32.dll' <<<"$complaint" && echo yes || echo "no: $complaint")"
check "the prefix and its spares are removed" "" "$(find "$work" -maxdepth 1 -name 'wine-prefix*' ! -name '*.lock')"

# A spare an older script made, every file copied: made again, sharing.
make_prefix
mkdir -p "$work/old" && cp -a "$prefix" "$work/old/spare" && mv "$work/old/spare" "$prefix-spare1"
in_spare 1 nivolta_wine_prefix 2>/dev/null
check "a spare holding copies of the program files is made again, sharing them" shared \
    "$(same_file "$prefix/drive_c/windows/system32/kernel32.dll" "$prefix-spare1/drive_c/windows/system32/kernel32.dll")"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
