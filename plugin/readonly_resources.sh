#!/usr/bin/env bash
# Post-link step for the module: ld marks .rsrc writable whatever its input
# says, so clear the section's write flag here and set the header checksum to
# match the changed bytes. Fails when the checksum ld wrote does not agree with
# this computation (the sum itself would then be wrong) or there is no .rsrc.
# Usage: readonly_resources.sh DLL
set -euo pipefail
dll=$1
source "$(dirname "${BASH_SOURCE[0]}")/pe_image.sh"

readonly MemWrite=0x80000000
sum_at=$(pe_checksum_offset "$dll")
written=$(pe_read "$dll" "$sum_at" 4)
computed=$(pe_checksum "$dll")
[ "$written" -eq "$computed" ] || { echo "$dll: header checksum $written, computed $computed" >&2; exit 1; }

read -r _ flags at < <(pe_sections "$dll" | awk '$1 == ".rsrc"') || { echo "$dll: no .rsrc section" >&2; exit 1; }
pe_write "$dll" $((at + 36)) 4 $((flags & ~MemWrite & 0xFFFFFFFF))
pe_write "$dll" "$sum_at" 4 "$(pe_checksum "$dll")"
