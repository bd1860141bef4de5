#!/usr/bin/env bash
# bench/bundle_cost.sh [BUILD_DIR]
#
# What -b adds to a cleanup under Wine, run by hand (never by ctest). For each size
# (SIZES, default "1000 4000 16000" files, 100 files a directory) the tree is put in
# the default agent-layer install directory (C:\Program Files\XQS) and removed by
# Pellsweep64.exe -c, then put back and removed by Pellsweep64.exe -b C:\bundleN -c,
# on the same prefix, console output to a file. Wall time of each run is printed,
# with the ratio: a cost linear in the changes keeps the ratio flat as the tree grows.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${SIZES:-1000 4000 16000}
exe=$build/Pellsweep64.exe
[ -f "$exe" ] || { echo "missing $exe: run a full build first" >&2; exit 2; }

source "$root/bench/wine_prefix.sh" bundle
install=$prefix/drive_c/Program\ Files/XQS

# make_tree N: N small files in directories of 100.
make_tree() {
    local count=$1 i
    rm -rf "$install"
    for ((i = 0; i < count; i++)); do
        if ((i % 100 == 0)); then mkdir -p "$install/Dir$((i / 100))"; fi
        printf 'file %d\n' "$i" >"$install/Dir$((i / 100))/File$i.dat"
    done
}

# seconds CMD...: wall time of CMD, in seconds with two decimals.
seconds() {
    local start end
    start=$(date +%s.%N)
    (cd "$prefix/drive_c" && "$@" >"$work/console.txt" 2>&1 </dev/null)
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

printf '%8s %10s %10s %6s\n' files "-c (s)" "-b -c (s)" ratio
for size in $sizes; do
    make_tree "$size"
    plain=$(seconds "$wine" "$exe" -c)
    [ ! -e "$install" ] || { echo "the tree was not removed by -c" >&2; exit 1; }
    make_tree "$size"
    bundled=$(seconds "$wine" "$exe" -b "C:\\bundle$size" -c)
    [ ! -e "$install" ] || { echo "the tree was not removed by -b -c" >&2; exit 1; }
    saved=$(find "$prefix/drive_c/bundle$size/files" -type f -name "*.dat" | wc -l)
    [ "$saved" -eq "$size" ] || { echo "the bundle holds $saved files of $size" >&2; exit 1; }
    echo "$plain $bundled" | awk -v n="$size" '{ printf "%8d %10.2f %10.2f %6.2f\n", n, $1, $2, $2 / $1 }'
done
