#!/usr/bin/env bash
# scripts/release from outside, on clones of the source tree's HEAD (so edits
# not yet committed are simply not in the release). Every release they make
# compiles through one ccache, beside OUT_DIR (NIVOLTA_RELEASE_CCACHE): the
# build group's compiles, and each later build of the commit takes its
# objects from there, while its configuring, linking, resources and packing
# are its own. The release and the suite's own build are the two builds made
# independently, of which same_bytes_as_build compares the programs.
#   release_test.sh GROUP SOURCE_DIR OUT_DIR [BUILD_DIR]
# GROUP: build      release from a first clone into OUT_DIR/a, unpacked into
#                   OUT_DIR/unpacked (the other groups and the zipped-check
#                   test use these)
#                   (a second run on the same commit, as CI's run in its
#                   second Wine prefix, tests the release the first one made)
#        contents   the zip's layout and entry order, dates, line ends,
#                   SHA256SUMS
#        guide      the zipped README.txt followed literally: each command
#                   typed in a window that runs it, a Command Prompt opened
#                   in the folder on every Windows (XP by cd /d), SHA256SUMS
#                   read as it is, no certutil on XP (guide_facts.awk reads it)
#        same_bytes_as_build
#                   the zip's Nivolta.dll and nivolta-check.exe have the
#                   bytes of the suite's build (BUILD_DIR), which is the
#                   working tree's: said plainly, and skipped, when they
#                   differ while what they are built from is not HEAD's
#        reproducible  a second clone in a longer folder, another umask,
#                   another time zone, an untracked file and an older zip in
#                   dist/: the same bytes, and dist/ holds only them
#        uncommitted  a clone with a changed tracked file: refused, and
#                   --allow-uncommitted builds it beside the release's zip,
#                   leaving that alone
#        signing    a signed release with a throwaway certificate: SHA-256
#                   signatures that verify, removing them gives the unsigned
#                   bytes, and the key's password never reaches osslsigncode's
#                   arguments or environment
set -uo pipefail
group=$1 source_dir=$2 out=$3 build_dir=${4:-}
SkipCode=77
ccache=$(dirname "$out")/ccache

source "$(dirname "${BASH_SOURCE[0]}")/../lib/check.sh"
finish() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
    exit 0
}

head=$(git -C "$source_dir" rev-parse --verify -q HEAD) ||
    { echo "skip: $source_dir is not a git checkout with a commit, so there is nothing to release"; exit "$SkipCode"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Clones HEAD into DIR.
clone_head() {
    if ! { git clone -q --no-hardlinks --no-checkout "$source_dir" "$1" && git -C "$1" checkout -q --detach "$head"; }; then
        echo "FAIL  cloning $source_dir into $1"
        exit 1
    fi
}

# Runs scripts/release in the clone DIR under UMASK with the remaining words
# (options, then NAME=VALUE words for its environment); its output in DIR.out,
# its log in DIR.log.
release_in() {
    local dir=$1 mask=$2 options=()
    shift 2
    while [ $# -gt 0 ] && [[ $1 == --* ]]; do options+=("$1") && shift; done
    if ! (cd "$dir" && umask "$mask" && env NIVOLTA_RELEASE_CCACHE="$ccache" "$@" scripts/release "${options[@]}" \
        >"$dir.out" 2>"$dir.log"); then
        cat "$dir.out" "$dir.log" 2>/dev/null
        echo "FAIL  scripts/release${options[*]:+ ${options[*]}} in $dir"
        exit 1
    fi
}

same_bytes() { cmp -s "$1" "$2" && echo same || echo differs; }

# The build's release manifest (CMakeLists.txt writes it), as `manifest`.
declare -A manifest
read_manifest() {
    local key value
    while IFS='=' read -r key value; do manifest[$key]=$value; done <"$build_dir/release/manifest"
}

# The unsigned release the build group made.
zip_of() { find "$1" -maxdepth 1 -name '*.zip' -printf '%f\n'; }

case "$group" in
build)
    # The commit whose release OUT_DIR/a holds, written once its checks passed.
    if [ "$(cat "$out/head" 2>/dev/null)" = "$head" ]; then
        echo "the release of $head is the one an earlier run built and checked in $out/a"
    else
        rm -rf "$out" && mkdir -p "$out/a"
        clone_head "$work/a"
        release_in "$work/a" 022
        cp "$work/a/dist/"* "$out/a/"
        check "scripts/release printed the zip's path" "$work/a/dist/$(zip_of "$out/a")" "$(sed -n 1p "$work/a.out")"
        check "scripts/release printed its SHA-256" "SHA-256 $(sha256sum "$out/a/"*.zip | cut -d' ' -f1)" \
            "$(sed -n 2p "$work/a.out")"
        [ "$failures" -ne 0 ] || echo "$head" >"$out/head"
    fi
    # Unpacked afresh each run: nothing an earlier run's tests left there stays.
    rm -rf "$out/unpacked" && mkdir "$out/unpacked"
    unzip -q "$out/a/$(zip_of "$out/a")" -d "$out/unpacked"
    ;;
contents)
    read_manifest
    zip_name="${manifest[name]}-${manifest[version]}-x86.zip"
    check "zip named from project(VERSION)" "$zip_name" "$(zip_of "$out/a")"
    check "exactly four entries, at the root" \
        "$(printf '%s\n' LICENSE.txt README.txt "$(basename "${manifest[module]}")" "$(basename "${manifest[check]}")" | sort)" \
        "$(unzip -Z1 "$out/a/$zip_name" | sort)"
    # The order the entries were added in, which must not follow the filesystem.
    entries=$(unzip -Z1 "$out/a/$zip_name")
    check "entries in sorted order (C locale)" "$(LC_ALL=C sort <<<"$entries")" "$entries"
    # zip -X: no extra fields, so nothing of the packer's user, times or umask.
    check "no entry carries extra fields (owner, access times)" "" \
        "$(zipinfo -v "$out/a/$zip_name" | grep 'length of extra field:' | grep -v ': *0 bytes' || true)"
    # Zip dates have two-second steps: an odd commit second may round either way.
    commit_time=$(git -C "$source_dir" log -1 --format=%ct "$head")
    dated=$(TZ=UTC zipinfo -T "$out/a/$zip_name" | awk '$1 ~ /^-/ {print $7}' | sort -u)
    dates_ok=differs
    for t in "$commit_time" "$((commit_time - commit_time % 2))" "$((commit_time + commit_time % 2))"; do
        [ "$dated" = "$(TZ=UTC date -d "@$t" +%Y%m%d.%H%M%S)" ] && dates_ok=same
    done
    check "every entry dated to the last commit, UTC ($dated for $commit_time)" same "$dates_ok"
    for text in README.txt LICENSE.txt; do
        file=$out/unpacked/$text
        check "$text: every line ends in CR LF" "$(wc -l <"$file")" "$(grep -c $'\r$' "$file")"
    done
    check "SHA256SUMS: lower-case hex, two spaces, the zip's name" \
        "$(sha256sum "$out/a/$zip_name" | cut -d' ' -f1)  $zip_name" "$(cat "$out/a/SHA256SUMS")"
    check "SHA256SUMS: that one line, ending in LF (lines, CRs)" "1 0" \
        "$(wc -l <"$out/a/SHA256SUMS") $(grep -c $'\r' "$out/a/SHA256SUMS")"
    check "sha256sum -c SHA256SUMS" "$zip_name: OK" "$(cd "$out/a" && sha256sum -c SHA256SUMS 2>&1)"
    ;;
guide)
    read_manifest
    zip_name="${manifest[name]}-${manifest[version]}-x86.zip"
    guide=$out/unpacked/README.txt
    facts=$(awk -f "$(dirname "${BASH_SOURCE[0]}")/guide_facts.awk" "$guide")
    commands=$(grep $'^C\t' <<<"$facts" | cut -f2-)
    paragraphs=$(grep $'^P\t' <<<"$facts" | cut -f2-)
    check "the guide gives nivolta-check.exe commands, each on a line of its own" yes \
        "$(cut -f4 <<<"$commands" | grep -qE '^(\.\\)?nivolta-check\.exe( |$)' && echo yes || echo no)"
    # Where a command runs: a program in the current folder by its bare name
    # only in a Command Prompt (PowerShell looks for it on PATH alone), as
    # cd /d (PowerShell's cd has no /d); a cmdlet only in PowerShell; a
    # program given as .\NAME, and certutil (on PATH), in either.
    misplaced=$(while IFS=$'\t' read -r section shell _ command; do
        case $command in
        ".\\"* | 'certutil '*) runs="Command Prompt PowerShell" ;;
        'cd '* | *.exe | *'.exe '*) runs="Command Prompt" ;;
        Get-*) runs="PowerShell" ;;
        *) runs="" ;;
        esac
        [[ " $runs " == *" $shell "* ]] || echo "[$section] $command (named before it in its section: $shell)"
    done <<<"$commands")
    check "every command is typed in a window that runs it: the paragraph before it names a Command Prompt or PowerShell, not both, and no PowerShell user types nivolta-check.exe without .\\" \
        "" "$misplaced"
    check "every section that runs nivolta-check.exe tells, or names the passage that tells, how to open a Command Prompt in the folder from the address bar and on XP" \
        "" "$(grep $'^R\t' <<<"$facts" | awk -F'\t' '$4 != "steps" {print "[" $2 "] points to: \"" $3 "\""}' | sort)"
    check "Windows XP: a cd /d step into a quoted folder named like the zip (as Extract All names it), in a Command Prompt" yes \
        "$(awk -F'\t' -v folder="${zip_name%.zip}" '$2 == "Command Prompt" && $3 == 1 && $4 ~ /^cd \/d "[^"]*"$/ {
            path = substr($4, 8, length($4) - 8); n = split(path, part, /\\/); if (part[n] == folder) found = 1 }
            END { print found ? "yes" : "no" }' <<<"$commands")"
    check "no certutil for Windows XP (it has none): no paragraph naming XP, nor a command after one, names it" "" \
        "$({ awk -F'\t' '$2 == 1 && /certutil/ {print $3}' <<<"$paragraphs"
            awk -F'\t' '$3 == 1 && $4 ~ /^certutil/ {print $4}' <<<"$commands"; })"
    sums=$(grep -F "  $zip_name" "$out/a/SHA256SUMS" | cut -d' ' -f1)
    sums_paragraph=$(cut -f3 <<<"$paragraphs" | grep -F SHA256SUMS | grep -E '[0-9]+ hexadecimal characters')
    check "the guide says to open SHA256SUMS (no extension) with Notepad" yes \
        "$(grep -qF Notepad <<<"$sums_paragraph" && echo yes || echo "no: ${sums_paragraph:-no paragraph tells how SHA256SUMS reads}")"
    check "the guide's length of the zip's hash in SHA256SUMS is the file's" "${#sums}" \
        "$(grep -oE '[0-9]+ hexadecimal characters' <<<"$sums_paragraph" | cut -d' ' -f1 | sort -u)"
    check "every zip the guide names is the release's" "$zip_name" "$(tr -d '\r' <"$guide" | grep -oE '[^ "]+\.zip' | sort -u)"
    check "no line of the guide is wider than 79 characters" "" "$(tr -d '\r' <"$guide" | awk 'length > 79')"
    ;;
same_bytes_as_build)
    # The release is built from HEAD in a fresh folder, with the tests left
    # out; the suite's build from the working tree, in its own folder. Two
    # independent builds: when the working tree is HEAD, every program the
    # zip ships must have the bytes of the build's, which the suite tested.
    read_manifest
    declare -A compared # each program's file name: same or differs
    differing=()
    for program in module check; do
        name=$(basename "${manifest[$program]}")
        compared[$name]=$(same_bytes "${manifest[$program]}" "$out/unpacked/$name")
        [ "${compared[$name]}" = same ] || differing+=("$name")
    done
    # What the two programs are built from: the build's files, the module's
    # sources, the tools' (nivolta-check's among them).
    changed=$(git -C "$source_dir" status --porcelain --untracked-files=no -- CMakeLists.txt cmake plugin player tools |
        cut -c4-)
    if [ "${#differing[@]}" -ne 0 ] && [ -n "$changed" ]; then
        echo "skip: the zip's ${differing[*]} differ(s) from the build's, and the working tree is not HEAD:" \
            "the zip was built from HEAD, the build from the working tree, which changes" \
            "$(wc -l <<<"$changed") file(s) the programs are built from (${changed//$'\n'/, });" \
            "commit, and run the tests again to compare them"
        exit "$SkipCode"
    fi
    [ -z "$changed" ] ||
        echo "note: the working tree changes $(wc -l <<<"$changed") file(s) the programs are built from, but their bytes are the same"
    for program in module check; do
        name=$(basename "${manifest[$program]}")
        check "$name: the zip's bytes are the build's (${manifest[$program]})" same "${compared[$name]}"
    done
    ;;
reproducible)
    second=$work/second-clone/in/a/longer/folder
    zip_name=$(zip_of "$out/a")
    clone_head "$second"
    # Neither a file git does not track nor an older release's zip and sums
    # may block this release or stay beside it.
    echo "notes" >"$second/notes.txt"
    mkdir "$second/dist"
    echo "stale" >"$second/dist/older-$zip_name"
    echo "0000  older-$zip_name" >"$second/dist/SHA256SUMS"
    # JST-9 is a POSIX zone (9 h east of UTC): it needs no tzdata.
    release_in "$second" 077 TZ=JST-9
    for file in "$zip_name" SHA256SUMS; do
        check "$file: same bytes from a second clone under umask 077, 9 h east of UTC, with an untracked file" \
            "same" "$(same_bytes "$out/a/$file" "$second/dist/$file")"
    done
    check "dist/ holds this run's zip and SHA256SUMS only (an older zip and sums were there)" \
        "$(printf '%s\n' "$zip_name" SHA256SUMS | LC_ALL=C sort)" "$(find "$second/dist" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)"
    ;;
uncommitted)
    changed=$work/changed
    zip_name=$(zip_of "$out/a")
    clone_head "$changed"
    # The release made earlier from this commit, in dist/ as scripts/release left it.
    mkdir "$changed/dist"
    cp "$out/a/$zip_name" "$out/a/SHA256SUMS" "$changed/dist/"
    echo "uncommitted" >>"$changed/README.md"
    refusal=$(cd "$changed" && scripts/release 2>&1)
    check "a tree with a changed tracked file is refused" "1" "$?"
    check "the refusal says why" "yes" "$(grep -q 'uncommitted changes' <<<"$refusal" && echo yes || echo "no: $refusal")"

    release_in "$changed" 022 --allow-uncommitted
    uncommitted_zip=${zip_name%.zip}-uncommitted.zip
    check "an --allow-uncommitted zip goes to dist/uncommitted/, its name saying uncommitted" \
        "$uncommitted_zip" "$(zip_of "$changed/dist/uncommitted")"
    check "dist/uncommitted/SHA256SUMS lists it" "$uncommitted_zip: OK" \
        "$(cd "$changed/dist/uncommitted" && sha256sum -c SHA256SUMS 2>&1)"
    for file in "$zip_name" SHA256SUMS; do
        check "$file: the release's, still in dist/ after an --allow-uncommitted build" \
            "same" "$(same_bytes "$out/a/$file" "$changed/dist/$file")"
    done
    ;;
signing)
    password=throwaway-key-password-7c1e
    openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Nivolta throwaway test signer" \
        -addext extendedKeyUsage=codeSigning -passout "pass:$password" \
        -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 ||
        { cat "$work/openssl.log"; echo "FAIL  openssl could not make a certificate"; exit 1; }
    # An osslsigncode first on the release's PATH that records, for each call,
    # its arguments, its environment and the mode and path of the file given
    # to -readpass, then runs the real one.
    real=$(command -v osslsigncode) || { echo "FAIL  osslsigncode is not installed"; exit 1; }
    mkdir "$work/recorder" "$work/calls"
    {
        printf '#!/usr/bin/env bash\ncalls=%q real=%q\n' "$work/calls" "$real"
        cat <<'EOF'
call=$(mktemp -d "$calls/call.XXXXXX")
printf '%s\n' "$@" >"$call/arguments"
env >"$call/environment"
previous=
for argument; do
    [ "$previous" != -readpass ] || stat -c '%a %n' -- "$argument" >>"$call/password-file"
    previous=$argument
done
exec "$real" "$@"
EOF
    } >"$work/recorder/osslsigncode"
    chmod +x "$work/recorder/osslsigncode"
    clone_head "$work/signed"
    release_in "$work/signed" 022 PATH="$work/recorder:$PATH" \
        NIVOLTA_SIGN_CERT="$work/cert.pem" NIVOLTA_SIGN_KEY="$work/key.pem" NIVOLTA_SIGN_PASSWORD="$password"
    calls=$work/calls
    check "osslsigncode sign ran through the recorder" "sign" "$(head -qn1 "$calls"/*/arguments 2>&1 | sort -u)"
    check "the password is in no osslsigncode argument" "" "$(grep -lF -- "$password" "$calls"/*/arguments)"
    check "the password is in no osslsigncode environment variable" "" \
        "$(grep -F -- "$password" "$calls"/*/environment)"
    check "every call read the password from a file only its owner can read" "600" \
        "$(cut -d' ' -f1 "$calls"/*/password-file 2>&1 | sort -u)"
    check "the password file is gone after the release" "" \
        "$(cut -d' ' -f2- "$calls"/*/password-file 2>/dev/null | while IFS= read -r f; do [ ! -e "$f" ] || echo "$f"; done)"

    signed_zip=$work/signed/dist/$(zip_of "$work/signed/dist")
    check "the signed zip holds the unsigned zip's entries" \
        "$(unzip -Z1 "$out/a/$(zip_of "$out/a")")" "$(unzip -Z1 "$signed_zip")"
    mkdir "$work/unpacked"
    unzip -q "$signed_zip" -d "$work/unpacked"
    for file in $(unzip -Z1 "$out/a/$(zip_of "$out/a")" | grep -E '\.(dll|exe)$'); do
        verify=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/unpacked/$file" 2>&1)
        check "$file: osslsigncode verify finds a valid signature" "yes" \
            "$(grep -qx 'Signature verification: ok' <<<"$verify" && echo yes || echo "no: $verify")"
        # Both the file's digest and the signer's.
        check "$file: every digest of the signature is SHA-256" "SHA256" \
            "$(grep -E '^Message digest algorithm *:' <<<"$verify" | sed 's/.*: *//' | sort -u)"
        osslsigncode remove-signature -in "$work/unpacked/$file" -out "$work/$file.unsigned" >/dev/null 2>&1
        check "$file: without its signature, the unsigned release's bytes" "same" \
            "$(same_bytes "$work/$file.unsigned" "$out/unpacked/$file")"
    done
    ;;
*)
    echo "unknown group '$group'"
    exit 2
    ;;
esac
finish
