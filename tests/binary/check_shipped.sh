#!/usr/bin/env bash
# Checks every program the release ships, Nivolta.dll and nivolta-check.exe
# alike, wherever it lies (the build, the unpacked zip):
# - for the oldest Windows it supports, Windows XP: each import is a function
#   XP has (windows_xp_imports.txt), and the headers ask for no newer Windows
#   than XP (5.1);
# - each imported DLL is one Windows loads from its system folder whatever
#   lies beside the program (system_folder_dlls.txt);
# - its hardening, one table for both (see `hardening` below);
# - a program (.exe) carries its manifest, read from its RT_MANIFEST
#   resource: run as the user (asInvoker), the Windows versions it knows, DPI
#   awareness and version 6 of the common controls.
# Usage: check_shipped.sh OBJDUMP FILE...
set -uo pipefail
objdump=$1
shift
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
source "$here/../../plugin/pe_image.sh"

# "dll function" of each line of the list, and the lines without a source.
known=$(awk '!/^#/ && NF { print tolower($1), tolower($2) }' "$here/windows_xp_imports.txt" | sort -u)
unsourced=$(awk '!/^#/ && NF && NF < 3 { print $1, $2 }' "$here/windows_xp_imports.txt")
check "every line of windows_xp_imports.txt says what shows that XP has the function" "" "${unsourced//$'\n'/, }"
system_dlls=$(awk '!/^#/ && NF { print tolower($1) }' "$here/system_folder_dlls.txt" | sort -u)

# Flags of the PE headers: the file's Characteristics, its DllCharacteristics,
# a section's Characteristics.
readonly RelocsStripped=0x0001
readonly DynamicBase=0x0040 NxCompat=0x0100 NoSeh=0x0400 TerminalServerAware=0x8000
readonly MemExecute=0x20000000 MemWrite=0x80000000
# The file being checked and what is read of it, set for each file below.
file="" pe=0 characteristics=0 dll_characteristics=0 imports="" code="" guards=""

# The file offset of the image's data directory entry N (PE32: 96 bytes of
# optional header before the directories).
directory_at() { echo $((pe + 24 + 96 + 8 * $1)); }

# The file offset of relative virtual address RVA; empty when no section holds it.
rva_offset() {
    local name flags at va size raw
    while read -r name flags at; do
        size=$(pe_read "$file" $((at + 16)) 4) va=$(pe_read "$file" $((at + 12)) 4) raw=$(pe_read "$file" $((at + 20)) 4)
        if (($1 >= va && $1 < va + size)); then
            echo $((raw + $1 - va))
            return
        fi
    done < <(pe_sections "$file")
}

# In the resource directory at file offset ROOT, the offset (from ROOT) that
# the entry with id ID of the directory at ROOT + AT points to; with ID "any"
# the first entry. The high bit marks a directory.
resource_entry() {
    local root=$1 at=$2 id=$3 named ids i entry
    named=$(pe_read "$file" $((root + at + 12)) 2) ids=$(pe_read "$file" $((root + at + 14)) 2)
    for ((i = 0; i < named + ids; i++)); do
        entry=$((root + at + 16 + 8 * i))
        if [ "$id" = any ] || { ((i >= named)) && [ "$(pe_read "$file" "$entry" 4)" -eq "$id" ]; }; then
            pe_read "$file" $((entry + 4)) 4
            return
        fi
    done
}

# The bytes of resource TYPE/ID (its first language), as Windows' resource
# functions find it; nothing when the file has none.
resource() {
    local root type name language data
    root=$(rva_offset "$(pe_read "$file" "$(directory_at 2)" 4)")
    [ -n "$root" ] || return
    type=$(resource_entry "$root" 0 "$1") && [ -n "$type" ] && ((type & 0x80000000)) || return
    name=$(resource_entry "$root" $((type & 0x7FFFFFFF)) "$2") && [ -n "$name" ] && ((name & 0x80000000)) || return
    language=$(resource_entry "$root" $((name & 0x7FFFFFFF)) any) && [ -n "$language" ] || return
    data=$(rva_offset "$(pe_read "$file" $((root + language)) 4)")
    [ -n "$data" ] || return
    dd if="$file" bs=1 skip="$data" count="$(pe_read "$file" $((root + language + 4)) 4)" status=none
}

# Each answers "yes" when the file has the property, else what it found.
has_dynamic_base() {
    local relocations
    relocations=$(pe_read "$file" $(($(directory_at 5) + 4)) 4)
    if ((!(dll_characteristics & DynamicBase))); then echo "no DYNAMIC_BASE"
    elif ((characteristics & RelocsStripped)); then echo "relocations stripped"
    elif ((relocations == 0)); then echo "no base relocation table"
    else echo yes; fi
}
has_nx() { ((dll_characteristics & NxCompat)) && echo yes || echo "no NX_COMPAT"; }
is_tsaware() { ((dll_characteristics & TerminalServerAware)) && echo yes || echo "no TERMINAL_SERVER_AWARE"; }
# NO_SEH says no code of the image handles an exception through the SEH
# chain, so Windows may refuse any handler in it. Code that puts one there
# writes the chain's head, %fs:0.
has_no_seh() {
    local writes
    writes=$(grep -cE ',%fs:(0x0)?$' <<<"$code")
    if ((!(dll_characteristics & NoSeh))); then echo "no NO_SEH"
    elif ((writes != 0)); then echo "$writes instruction(s) write %fs:0"
    else echo yes; fi
}
no_writable_code() {
    local name flags _ found=()
    while read -r name flags _; do
        ((flags & MemWrite && flags & MemExecute)) && found+=("$name")
    done < <(pe_sections "$file")
    [ ${#found[@]} -eq 0 ] && echo yes || echo "${found[*]}"
}
readonly_resources() {
    local flags
    flags=$(pe_sections "$file" | awk '$1 == ".rsrc" { print $2 }')
    if [ -z "$flags" ]; then echo "no .rsrc"
    elif ((flags & MemWrite)); then echo ".rsrc writable"
    else echo yes; fi
}
# The guard words of the stack protector: the code GCC gives a protected
# function on i686 loads the guard from one global into a register, stores it
# in the frame and clears the register at once; before the return it takes
# the global from the frame's copy and jumps to the failure when they differ.
# A stripped image keeps no symbol for the global, so these are the addresses
# used both ways.
stack_guards() {
    awk '
        { op[NR] = $0 }
        END {
            for (i = 1; i + 2 <= NR; i++) {
                if (match(op[i], /\tmov +0x[0-9a-f]+,%e[a-d]x$/)) {
                    split(substr(op[i], RSTART), f, /[ ,]+/); address = f[2]; register = f[3]
                    if (index(op[i + 1], "\tmov    " register ",") && index(op[i + 2], "\txor    " register "," register))
                        stored[address] = 1
                }
                if (match(op[i], /\tsub +0x[0-9a-f]+,%e[a-d]x$/) && index(op[i + 1], "\tjne ")) {
                    split(substr(op[i], RSTART), f, /[ ,]+/); compared[f[2]] = 1
                }
            }
            for (address in stored) if (address in compared) print address
        }' <<<"$code"
}
has_stack_guard() { [ -n "$guards" ] && echo yes || echo "no function keeps a guard word"; }
# The guard is the program's own (tools/check/faces/stack_guard.cpp), set at
# start-up from the time, the counters, the ids and where Windows put the
# stack and the image: some code writes it. A guard never written would be a
# constant that anyone can read in the file.
guard_is_set() {
    local address writes=0
    for address in $guards; do
        writes=$((writes + $(grep -cE ",$address\$" <<<"$code")))
    done
    ((writes > 0)) && echo yes || echo "no code writes the guard word"
}

# The hardening, one row a property: which files it applies to (all, or the
# .exe: the module has no runtime to host the stack protector, and a DLL
# takes its Terminal Server handling from the program that loads it), what is
# checked, and the function that answers.
hardening=(
    "all|loaded at a random base: DYNAMIC_BASE, with its relocations|has_dynamic_base"
    "all|its data never run: NX_COMPAT|has_nx"
    "all|NO_SEH, and no code that puts a handler on the SEH chain|has_no_seh"
    "all|no section both writable and executable|no_writable_code"
    "all|read-only resources (.rsrc)|readonly_resources"
    "exe|TERMINAL_SERVER_AWARE|is_tsaware"
    "exe|the stack protector: functions keep a guard word in their frame and check it before they return|has_stack_guard"
    "exe|the stack protector's guard is set when it starts, not a constant of the file|guard_is_set"
)

all_imports=""
for file in "$@"; do
    name=$(basename "$file")
    headers=$("$objdump" -p "$file") || { echo "FAIL  objdump cannot read $file"; exit 1; }
    field() { sed -n "s/^$1[[:space:]]*//p" <<<"$headers" | head -n1; }
    pe=$(pe_header "$file")
    characteristics=$(pe_read "$file" $((pe + 22)) 2)
    dll_characteristics=$(pe_read "$file" $((pe + 24 + 70)) 2)
    code=$("$objdump" -d "$file")
    guards=$(stack_guards)
    # "dll function" a line, as the import tables list them (by name).
    imports=$(awk '/DLL Name:/ { dll = tolower($3) } /^\t[0-9a-f]+\t +[0-9]+  / { print dll, tolower($3) }' <<<"$headers" | sort -u)
    check "$name: imports something" yes "$([ -n "$imports" ] && echo yes || echo no)"
    check "$name: imports nothing by ordinal" "" \
        "$(awk '/DLL Name:/ { dll = $3 } /<none>/ { print dll }' <<<"$headers" | sort -u | tr '\n' ' ')"
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
    check "$name: imports only DLLs Windows loads from its system folder (else see system_folder_dlls.txt)" "" \
        "$(comm -23 <(cat <<<"$dlls") <(cat <<<"$system_dlls") | tr '\n' ' ')"
    check "$name: every import is a function Windows XP has (else see windows_xp_imports.txt)" "" \
        "$(comm -23 <(cat <<<"$imports") <(cat <<<"$known") | tr '\n' ' ')"
    all_imports+=$imports$'\n'
    for version in OSystem Subsystem; do
        major=$(field "Major${version}Version") minor=$(field "Minor${version}Version")
        check "$name: $version version at most Windows XP's 5.1 ($major.$minor)" yes \
            "$([ $((major * 100 + minor)) -le 501 ] && echo yes || echo no)"
    done
    for row in "${hardening[@]}"; do
        IFS='|' read -r scope what answer <<<"$row"
        if [ "$scope" = all ] || [[ $name == *.exe ]]; then
            check "$name: $what" yes "$("$answer")"
        fi
    done
    if [[ $name == *.exe ]]; then
        manifest=$(resource 24 1 | tr -d '\0')
        check "$name: has a manifest (resource type 24, id 1)" yes "$([ -n "$manifest" ] && echo yes || echo no)"
        for text in 'level="asInvoker"' '<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>' \
            '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' '>true</dpiAware>' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
            check "$name: its manifest says $text" 1 "$(grep -c -F -- "$text" <<<"$manifest")"
        done
    fi
done
# A line no shipped program imports would let a new import of that function
# through unchecked: the list holds what the programs import, no more.
check "every function windows_xp_imports.txt lists is imported by a shipped program" "" \
    "$(comm -13 <(sort -u <<<"$all_imports") <(cat <<<"$known") | tr '\n' ' ')"
[ "$failures" -eq 0 ]
