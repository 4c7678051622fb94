#!/usr/bin/env bash
# scripts/release, as it is in the working tree, with stand-in commands
# (tests/lib/fakes.sh) for installing, CMake and osslsigncode, in a small
# repository of its own whose one commit has an author date other than its
# commit date: the build and every entry of the zip are dated to the commit
# date, and signing asks osslsigncode to countersign with
# NIVOLTA_SIGN_TIMESTAMP_URL exactly when it is set.
#   release_script_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1

here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/check.sh"
source "$here/../lib/fakes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fakes_in "$work/fakes"
fake_packages
# cmake: configuring writes the build's release manifest (the NAME=VALUE
# lines the real build writes, see CMakeLists.txt) and records the
# SOURCE_DATE_EPOCH it was given; building writes the two programs.
fake cmake 'if [ "$1" = --build ]; then
    printf "module\n" >"$2/Nivolta.dll" && printf "check\n" >"$2/nivolta-check.exe"
    exit
fi
while [ $# -gt 0 ]; do [ "$1" != -B ] || build=$2; shift; done
mkdir -p "$build/release"
printf "%s\n" "${SOURCE_DATE_EPOCH:-unset}" >"$FAKE_CALLS/source-date-epoch"
printf "user guide\n" >"$build/release/README.txt" && printf "licence\n" >"$build/LICENSE"
printf "name=Nivolta\nversion=0.0.0\nmodule=%s\ncheck=%s\nreadme=%s\nlicence=%s\n" "$build/Nivolta.dll" \
    "$build/nivolta-check.exe" "$build/release/README.txt" "$build/LICENSE" >"$build/release/manifest"'
# osslsigncode: records its arguments, one a line, a file per call, and
# "signs" by copying -in to -out.
fake osslsigncode 'printf "%s\n" "$@" >"$(mktemp "$FAKE_CALLS/sign.XXXXXX")"
while [ $# -gt 0 ]; do
    case "$1" in -in) in=$2 ;; -out) out=$2 ;; esac
    shift
done
cp "$in" "$out"'

# The release's own files from the working tree, committed at two dates
# (even seconds, which zip dates hold exactly).
author_time=1000000000 commit_time=1600000000
repo=$work/repo
mkdir -p "$repo/scripts/lib"
cp "$source_dir/scripts/release" "$repo/scripts/"
cp "$source_dir/scripts/lib/common.sh" "$repo/scripts/lib/"
if ! { git -C "$repo" init -q && git -C "$repo" add -A &&
    GIT_AUTHOR_DATE="@$author_time +0000" GIT_COMMITTER_DATE="@$commit_time +0000" \
        git -C "$repo" -c user.name=Test -c user.email=test@example.invalid commit -q -m "one commit"; }; then
    echo "FAIL  making the test repository"
    exit 1
fi

# release NAME [NAME=VALUE...]: runs scripts/release in the repository with
# the fakes and the given environment, its calls recorded in $work/NAME.
release() {
    local calls=$work/$1
    shift
    mkdir -p "$calls"
    rm -rf "$repo/dist"
    if ! (cd "$repo" && env -u NIVOLTA_SIGN_CERT -u NIVOLTA_SIGN_KEY -u NIVOLTA_SIGN_PASSWORD \
        -u NIVOLTA_SIGN_TIMESTAMP_URL PATH="$fakes:$PATH" FAKE_CALLS="$calls" "$@" \
        scripts/release >"$calls.out" 2>"$calls.err" </dev/null); then
        cat "$calls.out" "$calls.err"
        echo "FAIL  scripts/release ($calls)"
        exit 1
    fi
}

release unsigned
zip=$(find "$repo/dist" -maxdepth 1 -name '*.zip')
commit_date=$(TZ=UTC date -d "@$commit_time" +%Y%m%d.%H%M%S)
check "the build's SOURCE_DATE_EPOCH is the commit date (not the author date, $author_time)" "$commit_time" \
    "$(cat "$work/unsigned/source-date-epoch")"
check "every entry of the zip is dated to the commit date, UTC (not the author date)" "$commit_date" \
    "$(TZ=UTC zipinfo -T "$zip" | awk '$1 ~ /^-/ { print $7 }' | sort -u)"

# name | the time-stamping service's URL, or none
signings=(
    "with a time-stamping service|http://timestamp.test/rfc3161"
    "without one|"
)
number=0
for row in "${signings[@]}"; do
    IFS='|' read -r name url <<<"$row"
    calls=signed-$((number += 1))
    settings=(NIVOLTA_SIGN_CERT="$work/cert.pem" NIVOLTA_SIGN_KEY="$work/key.pem")
    [ -z "$url" ] || settings+=(NIVOLTA_SIGN_TIMESTAMP_URL="$url")
    release "$calls" "${settings[@]}"
    signs=("$work/$calls"/sign.*)
    check "signed $name: osslsigncode signed both programs" "sign sign" \
        "$(for call in "${signs[@]}"; do head -n1 "$call"; done | tr '\n' ' ' | sed 's/ $//')"
    asked=()
    for call in "${signs[@]}"; do
        asked+=("$(sed -n '/^-ts$/{n;p;}' "$call")") # the argument after -ts; empty without one
    done
    check "signed $name: the URL each call countersigns with (-ts URL; none without one)" "$url|$url" "$(IFS='|' && echo "${asked[*]}")"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
