#!/usr/bin/env bash
# Checks the built module's PE headers: a 32-bit DLL for the GUI subsystem with
# exactly the five exports, user32 as its only import with four functions,
# ASLR/DEP/no-SEH set, no timestamps, no build path inside, and under 8 KiB;
# only the import table writable, no section both writable and executable, a
# header checksum that matches the bytes, and an entry routine that only
# returns TRUE.
# Usage: check_module.sh DLL OBJDUMP SOURCE_DIR BUILD_DIR
set -uo pipefail
dll=$1 objdump=$2 source_dir=$3 build_dir=$4

source "$source_dir/plugin/pe_image.sh"

source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"

headers=$("$objdump" -p "$dll") || { echo "FAIL  objdump cannot read $dll"; exit 1; }
field() { sed -n "s/^$1[[:space:]]*//p" <<<"$headers" | head -n1; }

check "file format" "pei-i386" "$(sed -n 's/.*file format //p' <<<"$headers")"
check "optional header magic" "010b	(PE32)" "$(field Magic)"
check "DLL characteristic" "DLL" "$(grep -xo $'\tDLL' <<<"$headers" | tr -d '\t')"
check "subsystem" "00000002	(Windows GUI)" "$(field Subsystem)"
for flag in DYNAMIC_BASE NX_COMPAT NO_SEH; do
    check "DllCharacteristics has $flag" "$flag" "$(grep -o "^[[:space:]]*$flag\$" <<<"$headers" | tr -d '[:space:]')"
done

# Code, constants, exports, imports, resources, relocations: nothing writable
# (.data, .bss), no thread-local storage and no C runtime initialisers.
sections=$("$objdump" -h "$dll" | awk 'NF >= 7 && $1 ~ /^[0-9]+$/ { print $2 }' | tr '\n' ' ')
check "sections" ".text .rdata .edata .idata .rsrc .reloc " "$sections"

# Flags from the section headers themselves: the loader writes the import
# address table, and nothing else of the module may change or be both written
# and run.
writable=() writable_code=()
while read -r name flags _; do
    ((flags & 0x80000000)) && writable+=("$name")
    ((flags & 0x80000000 && flags & 0x20000000)) && writable_code+=("$name")
done < <(pe_sections "$dll")
check "writable sections" ".idata" "${writable[*]}"
check "sections both writable and executable" "" "${writable_code[*]}"
check "header checksum matches the bytes" "$(pe_checksum "$dll")" "$(pe_read "$dll" "$(pe_checksum_offset "$dll")" 4)"

# The entry routine is `mov eax, 1; ret 12`: success for every reason, nothing else.
entry=$(field AddressOfEntryPoint)
base=$(field ImageBase)
entry_bytes=$("$objdump" -s --start-address=$((0x$base + 0x$entry)) --stop-address=$((0x$base + 0x$entry + 8)) "$dll" |
    awk '$1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $2 $3 }' | tail -n1)
check "entry routine at $entry returns TRUE and nothing else" "b801000000c20c00" "$entry_bytes"

pe=$(pe_header "$dll")
check "PE header timestamp" "0" "$(pe_read "$dll" $((pe + 8)) 4)"
check "export directory timestamp" "0" "$(sed -n 's/^Time\/Date stamp[[:space:]]*//p' <<<"$headers")"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
check "exported names" "$(printf '%s\n' AreYouInFocus Configure EnumerateProgrammableFunction HandleKey WhatKeysDoYouWant)" "$exports"

check "imported DLLs" "USER32.dll" "$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")"
imports=$(sed -n '/DLL Name: USER32.dll/,/^$/p' <<<"$headers" | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' | sort)
check "functions imported from USER32.dll" "$(printf '%s\n' FindWindowA GetForegroundWindow MessageBoxA PostMessageA)" "$imports"

size=$(stat -c %s "$dll")
check "module is under 8 KiB ($size bytes)" "yes" "$([ "$size" -lt 8192 ] && echo yes || echo "no: $size bytes")"

for dir in "$source_dir" "$build_dir"; do
    check "no build path inside ($dir)" "0" "$(grep -c -a -F "$dir" "$dll")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $dll"
    exit 1
fi
echo "all module checks passed for $dll ($size bytes)"
