#!/usr/bin/env bash
# bench/bundle_cost.sh [BUILD_DIR]
#
# What -b adds to a cleanup under Wine, run by hand (never by ctest). For each size
# (SIZES, default "1000 4000 16000" files, 100 files a directory) the tree is put in
# the default agent-layer install directory (C:\Program Files\XQS) and removed by
# Pellsweep64.exe -c, then put back and removed by Pellsweep64.exe -b C:\bundleN -c,
# on the same prefix, console output to a file; each also runs once without the tree,
# so that the removal can be told from the run's fixed cost. ROUNDS (default 3)
# rounds of the four runs back to back per size; medians of wall time are printed,
# with the ratios of the whole runs and of the removal alone: a cost linear in the
# changes keeps the ratio flat as the tree grows.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${SIZES:-1000 4000 16000}
rounds=${ROUNDS:-3}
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

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bundle=$prefix/drive_c/bundle

printf '%8s %10s %10s %10s %10s %6s %6s  %s\n' files "-c (s)" "no tree" "-b -c (s)" "no tree" ratio "alone" \
    "ratios of the removal alone, round by round"
for size in $sizes; do
    plain='' plain_empty='' bundled='' bundled_empty='' spread=''
    for round in $(seq 1 "$rounds"); do
        make_tree "$size"
        p=$(seconds "$wine" "$exe" -c)
        [ ! -e "$install" ] || { echo "the tree was not removed by -c" >&2; exit 1; }
        make_tree "$size"
        b=$(seconds "$wine" "$exe" -b "C:\\bundle" -c)
        [ ! -e "$install" ] || { echo "the tree was not removed by -b -c" >&2; exit 1; }
        saved=$(find "$bundle/files" -type f -name "*.dat" | wc -l)
        [ "$saved" -eq "$size" ] || { echo "the bundle holds $saved files of $size" >&2; exit 1; }
        rm -rf "$bundle"
        pe=$(seconds "$wine" "$exe" -c)
        be=$(seconds "$wine" "$exe" -b "C:\\bundle" -c)
        rm -rf "$bundle"
        plain+="$p " plain_empty+="$pe " bundled+="$b " bundled_empty+="$be "
        spread+="$(awk -v p="$p" -v pe="$pe" -v b="$b" -v be="$be" 'BEGIN { printf "%.2f", (b - be) / (p - pe) }') "
    done
    echo "$(echo "$plain" | median) $(echo "$plain_empty" | median) $(echo "$bundled" | median)" \
         "$(echo "$bundled_empty" | median)" |
        awk -v n="$size" -v s="$spread" '{ printf "%8d %10.2f %10.2f %10.2f %10.2f %6.2f %6.2f  %s\n",
                                           n, $1, $2, $3, $4, $3 / $1, ($3 - $4) / ($1 - $2), s }'
done
