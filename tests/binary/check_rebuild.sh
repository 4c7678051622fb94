#!/usr/bin/env bash
# Builds the module twice more from copies of the sources in two unrelated
# folders of different path lengths and checks that all three files have the
# same bytes: nothing of the build's time or place ends up in the module.
# Usage: check_rebuild.sh DLL SOURCE_DIR CMAKE GENERATOR BUILD_TYPE
set -euo pipefail
dll=$1 source_dir=$2 cmake=$3 generator=$4 build_type=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

builds=("$work/a" "$work/second/much/longer/folder")
for dir in "${builds[@]}"; do
    mkdir -p "$dir/src"
    cp -r "$source_dir"/{CMakeLists.txt,cmake,plugin,player} "$dir/src/"
    "$cmake" -S "$dir/src" -B "$dir/build" -G "$generator" \
        -DCMAKE_TOOLCHAIN_FILE="$dir/src/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE="$build_type" -DNIVOLTA_TESTS=OFF -DNIVOLTA_TOOLS=OFF >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; exit 1; }
    "$cmake" --build "$dir/build" --target Nivolta >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
done

status=0
for dir in "${builds[@]}"; do
    if cmp "$dll" "$dir/build/Nivolta.dll"; then
        echo "ok    same bytes: $dll and a clean build in ${dir#"$work"/}"
    else
        echo "FAIL  $dll differs from a clean build in ${dir#"$work"/}"
        status=1
    fi
done
exit "$status"
