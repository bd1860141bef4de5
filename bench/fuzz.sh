#!/usr/bin/env bash
# bench/fuzz.sh [SECONDS] [BUILD_DIR]
#
# Fuzzes the data the program reads from the machine (registry values, file
# names, WMI names and properties; see tests/fuzz/machine_data.h) with libFuzzer,
# under AddressSanitizer and UndefinedBehaviorSanitizer, for SECONDS (default
# 300). Run by hand, never by the test suite. Needs clang with libFuzzer
# (Debian: clang, which brings libclang-rt).
#
# The corpus grows in BUILD_DIR/fuzz-corpus (seeded from tests/fuzz-corpus);
# crashers land in BUILD_DIR/fuzz-crashes. Once a crasher is fixed, copy it into
# tests/fuzz-corpus/, whose every file the normal test suite replays.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
build=${2:-$root/build-fuzz}
mkdir -p "$build/obj" "$build/fuzz-corpus" "$build/fuzz-crashes"
clang=${CXX_FUZZ:-clang++}
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" -I"$root/tests" -I"$root/winsim/include")

sources=$(ls "$root"/src/*/*.cpp "$root"/winsim/src/*.cpp | grep -v '/src/run/main\.cpp$')
objects=()
for source in $sources; do
    object=$build/obj/$(echo "${source#"$root"/}" | tr / _).o
    if [ ! -f "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find "$root/src" "$root/winsim" -name '*.h' -newer "$object" | head -1)" ]; then
        echo "compiling ${source#"$root"/}"
        "$clang" "${flags[@]}" -c "$source" -o "$object"
    fi
    objects+=("$object")
done
"$clang" "${flags[@]}" -fsanitize=fuzzer "$root/tests/fuzz/machine_data_fuzz.cpp" "${objects[@]}" \
    -o "$build/machine_data_fuzz"

cp -n "$root"/tests/fuzz-corpus/* "$build/fuzz-corpus/" 2>/dev/null || true
cd "$build/fuzz-crashes"
"$build/machine_data_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$build/fuzz-corpus"
