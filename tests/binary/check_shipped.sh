#!/usr/bin/env bash
# Checks every program the release ships for the oldest Windows it supports,
# Windows XP: each import is a function XP has (windows_xp_imports.txt), and
# the headers ask for no newer Windows than XP (5.1). Each imported DLL is one
# Windows loads from its system folder whatever lies beside the program
# (system_folder_dlls.txt). A program (.exe) also
# carries its manifest: run as the user (asInvoker), the Windows versions it
# knows, DPI awareness and version 6 of the common controls.
# Usage: check_shipped.sh OBJDUMP FILE...
set -uo pipefail
objdump=$1
shift
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"

# "dll function" of each line of the list, and the lines without a source.
known=$(awk '!/^#/ && NF { print tolower($1), tolower($2) }' "$here/windows_xp_imports.txt" | sort -u)
unsourced=$(awk '!/^#/ && NF && NF < 3 { print $1, $2 }' "$here/windows_xp_imports.txt")
check "every line of windows_xp_imports.txt says what shows that XP has the function" "" "${unsourced//$'\n'/, }"
system_dlls=$(awk '!/^#/ && NF { print tolower($1) }' "$here/system_folder_dlls.txt" | sort -u)

all_imports=""
for file in "$@"; do
    name=$(basename "$file")
    headers=$("$objdump" -p "$file") || { echo "FAIL  objdump cannot read $file"; exit 1; }
    field() { sed -n "s/^$1[[:space:]]*//p" <<<"$headers" | head -n1; }
    # "dll function" a line, as the import tables list them (by name).
    imports=$(awk '/DLL Name:/ { dll = tolower($3) } /^\t[0-9a-f]+\t +[0-9]+  / { print dll, $3 }' <<<"$headers" | sort -u)
    check "$name: imports something" yes "$([ -n "$imports" ] && echo yes || echo no)"
    check "$name: imports nothing by ordinal" "" \
        "$(awk '/DLL Name:/ { dll = $3 } /<none>/ { print dll }' <<<"$headers" | sort -u | tr '\n' ' ')"
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
    check "$name: imports only DLLs Windows loads from its system folder (else see system_folder_dlls.txt)" "" \
        "$(comm -23 <(cat <<<"$dlls") <(cat <<<"$system_dlls") | tr '\n' ' ')"
    unknown=$(comm -23 <(tr 'A-Z' 'a-z' <<<"$imports" | sort -u) <(cat <<<"$known"))
    check "$name: every import is a function Windows XP has (else see windows_xp_imports.txt)" "" \
        "$(printf "%s" "$unknown" | tr "\n" " ")"
    all_imports+=$(tr 'A-Z' 'a-z' <<<"$imports")$'\n'
    for version in OSystem Subsystem; do
        major=$(field "Major${version}Version") minor=$(field "Minor${version}Version")
        check "$name: $version version at most Windows XP's 5.1 ($major.$minor)" yes \
            "$([ $((major * 100 + minor)) -le 501 ] && echo yes || echo no)"
    done
    check "$name: NO_SEH" NO_SEH "$(grep -o '^[[:space:]]*NO_SEH$' <<<"$headers" | tr -d '[:space:]')"
    if [[ $name == *.exe ]]; then
        for text in 'level="asInvoker"' '<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>' \
            '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' '>true</dpiAware>' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
            check "$name: its manifest says $text" 1 "$(grep -c -F -- "$text" "$file")"
        done
    fi
done
# A line no shipped program imports would let a new import of that function
# through unchecked: the list holds what the programs import, no more.
check "every function windows_xp_imports.txt lists is imported by a shipped program" "" \
    "$(comm -13 <(sort -u <<<"$all_imports") <(cat <<<"$known") | tr '\n' ' ')"
[ "$failures" -eq 0 ]
