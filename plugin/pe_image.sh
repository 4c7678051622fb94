# shellcheck shell=bash
# Reads and mends the headers of a PE image (little-endian fields at file
# offsets). Source it; every function takes the image's path first.

# The unsigned integer of WIDTH (1, 2 or 4) bytes at OFFSET.
pe_read() { od -An -v -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }

# Writes VALUE as WIDTH little-endian bytes at OFFSET, in place.
pe_write() {
    local file=$1 offset=$2 width=$3 value=$4 bytes="" i
    for ((i = 0; i < width; i++)); do
        bytes+=$(printf '\\%03o' $(((value >> (8 * i)) & 0xFF)))
    done
    # shellcheck disable=SC2059  # the format is the escaped bytes themselves
    printf "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The offset of the PE signature.
pe_header() { pe_read "$1" 60 4; }

# The offset of the optional header's CheckSum field.
pe_checksum_offset() { echo $(($(pe_header "$1") + 24 + 64)); }

# One line per section: NAME CHARACTERISTICS (decimal) HEADER_OFFSET.
pe_sections() {
    local file=$1 pe count optional table i at
    pe=$(pe_header "$file")
    count=$(pe_read "$file" $((pe + 6)) 2)
    optional=$(pe_read "$file" $((pe + 20)) 2)
    table=$((pe + 24 + optional))
    for ((i = 0; i < count; i++)); do
        at=$((table + 40 * i))
        printf '%s %s %s\n' "$(dd if="$file" bs=1 skip="$at" count=8 status=none | tr -d '\0')" \
            "$(pe_read "$file" $((at + 36)) 4)" "$at"
    done
}

# The image checksum as the loader computes it: the 16-bit one's-complement
# sum of the file with the CheckSum field taken as zero, plus the file length.
pe_checksum() {
    local file=$1 skip
    skip=$(($(pe_checksum_offset "$file") / 2))
    od -An -v -t u2 -w2 --endian=little "$file" |
        awk -v skip="$skip" -v size="$(stat -c %s "$file")" '
            NR - 1 != skip && NR - 1 != skip + 1 { sum += $1; sum = sum % 65536 + int(sum / 65536) }
            END { sum = sum % 65536 + int(sum / 65536); print sum + size }'
}
