#!/usr/bin/env bash
# bench/bundle_cost.sh [BUILD_DIR]
#
# What -b adds to a cleanup under Wine, run by hand (never by ctest). For each size
# (SIZES, default "1000 4000 16000" files, 100 files a directory) the tree is put in
# the default agent-layer install directory (C:\Program Files\XQS) and removed by
# Pellsweep64.exe -c, then put back and removed by Pellsweep64.exe -b C:\bundleN -c,
# on the same prefix, console output to a file; each also runs once without the tree,
# so that the removal can be told from the run's fixed cost. ROUNDS (default 3)
# rounds of the four runs back to back per size; medians of wall and CPU time are
# printed, with the ratios of the whole runs and of the removal alone: a cost linear
# in the changes keeps the ratio flat as the tree grows.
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

run() { (cd "$prefix/drive_c" && "$wine" "$exe" "$@" >"$work/console.txt" 2>&1 </dev/null); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bundle=$prefix/drive_c/bundle

# Per size: medians of wall and CPU time (see timed) of -c and -b -c, with and without
# the tree; the ratio of the whole runs, of the removal alone (each run minus its run
# without the tree), and the latter round by round for CPU time.
printf '%6s %-5s %8s %8s %8s %8s %6s %6s  %s\n' files "" "-c" "no tree" "-b -c" "no tree" ratio alone \
    "alone, round by round"
for size in $sizes; do
    declare -A t=()
    spread=''
    for round in $(seq 1 "$rounds"); do
        make_tree "$size"
        p=$(timed run -c)
        [ ! -e "$install" ] || { echo "the tree was not removed by -c" >&2; exit 1; }
        make_tree "$size"
        b=$(timed run -b 'C:\bundle' -c)
        [ ! -e "$install" ] || { echo "the tree was not removed by -b -c" >&2; exit 1; }
        saved=$(find "$bundle/files" -type f -name "*.dat" | wc -l)
        [ "$saved" -eq "$size" ] || { echo "the bundle holds $saved files of $size" >&2; exit 1; }
        rm -rf "$bundle"
        pe=$(timed run -c)
        be=$(timed run -b 'C:\bundle' -c)
        rm -rf "$bundle"
        for kind in 0 1; do
            i=$((kind + 1))
            t[$kind,p]+="$(echo "$p" | cut -d' ' -f$i) " t[$kind,pe]+="$(echo "$pe" | cut -d' ' -f$i) "
            t[$kind,b]+="$(echo "$b" | cut -d' ' -f$i) " t[$kind,be]+="$(echo "$be" | cut -d' ' -f$i) "
        done
        spread+="$(echo "$p $pe $b $be" | awk '{ printf "%.2f", ($6 - $8) / ($2 - $4) }') "
    done
    for kind in 0 1; do
        label=wall
        [ $kind = 0 ] || label=CPU
        echo "$(echo "${t[$kind,p]}" | median) $(echo "${t[$kind,pe]}" | median)" \
             "$(echo "${t[$kind,b]}" | median) $(echo "${t[$kind,be]}" | median)" |
            awk -v n="$size" -v k="$label" -v s="$([ $kind = 1 ] && echo "$spread")" \
                '{ printf "%6d %-5s %8.2f %8.2f %8.2f %8.2f %6.2f %6.2f  %s\n",
                   n, k, $1, $2, $3, $4, $3 / $1, ($3 - $4) / ($1 - $2), s }'
    done
    unset t
done
