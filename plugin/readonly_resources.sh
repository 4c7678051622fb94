#!/usr/bin/env bash
# Post-link step for the module and for nivolta-check.exe: ld marks .rsrc
# writable whatever its input says, so clear the section's write flag here and
# set the header checksum to match the changed bytes. Fails when the checksum
# ld wrote does not agree with this computation (the sum itself would then be
# wrong) or there is no .rsrc.
# Usage: readonly_resources.sh IMAGE
set -euo pipefail
image=$1
source "$(dirname "${BASH_SOURCE[0]}")/pe_image.sh"

readonly MemWrite=0x80000000
sum_at=$(pe_checksum_offset "$image")
written=$(pe_read "$image" "$sum_at" 4)
computed=$(pe_checksum "$image")
[ "$written" -eq "$computed" ] || { echo "$image: header checksum $written, computed $computed" >&2; exit 1; }

read -r _ flags at < <(pe_sections "$image" | awk '$1 == ".rsrc"') || { echo "$image: no .rsrc section" >&2; exit 1; }
pe_write "$image" $((at + 36)) 4 $((flags & ~MemWrite & 0xFFFFFFFF))
pe_write "$image" "$sum_at" 4 "$(pe_checksum "$image")"
