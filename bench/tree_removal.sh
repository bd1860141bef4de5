#!/usr/bin/env bash
# bench/tree_removal.sh [BUILD_DIR]
#
# Speed of directory removal under Wine, run by hand (never by ctest). A tree of
# 20,000 files in 2,000 directories is removed, on one prefix and in one run, by:
#   Pellsweep64.exe -c, the tree being the default agent-layer install directory
#       (C:\Program Files\XQS), console output to a file; again with -l log -d -c;
#       and with README's fleet line, -e -l log -d -b bundle -j report -c
#   cmd /c rd /s /q
#   win64-tools/barewalk.exe: FindFirstFileA/FindNextFileA, DeleteFileA,
#       RemoveDirectoryA and nothing else
#   rm -rf on the host
# Each copy is made just before its removal. Each program also runs once without
# the tree, so that the fixed cost of a run (Wine start, the other steps of -c)
# can be told from the removal. Two figures per run: wall time, and CPU time of
# the program and its children plus that of the prefix's wineserver (steadier
# than wall time on a shared machine).
#
# ROUNDS (default 3) rounds, in a turning order; the medians are printed.
# Needs a full build (Pellsweep64.exe and win64-tools/barewalk.exe).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-3}
exe=$build/Pellsweep64.exe
bare=$build/win64-tools/barewalk.exe
for needed in "$exe" "$bare"; do
    [ -f "$needed" ] || { echo "missing $needed: run a full build first" >&2; exit 2; }
done

source "$root/bench/wine_prefix.sh" tree

# The tree: 20 directories of 99 subdirectories each (2,000 directories), 10 small files in each.
template=$work/template
for top in $(seq -w 0 19); do
    for sub in $(seq -w 0 98); do
        mkdir -p "$template/Top$top/Sub$sub"
    done
done
find "$template" -mindepth 1 -type d | while read -r directory; do
    for file in 0 1 2 3 4 5 6 7 8 9; do
        printf 'file %s of %s\n' "$file" "$directory" >"$directory/File$file.dat"
    done
done
files=$(find "$template" -type f | wc -l)
directories=$(find "$template" -mindepth 1 -type d | wc -l)

drive_c=$prefix/drive_c
mkdir -p "$drive_c/bench/empty"
# measure NAME CMD...: records the wall and CPU time of CMD (see timed).
declare -A wall cpu
measure() {
    local name=$1 result
    shift
    result=$(timed "$@")
    wall[$name]+="${result% *} "
    cpu[$name]+="${result#* } "
}
gone() { [ ! -e "$1" ] || { echo "not removed: $1" >&2; exit 1; }; }

run_pellsweep() { (cd "$drive_c" && "$wine" "$exe" "$@" >"$work/console.txt" 2>&1); }
# -e makes the status say how the run ended (1 where Wine refuses a change of -c): not the bench's business.
run_fleet() { run_pellsweep "$@" || true; }
run_rd() { "$wine" cmd /c rd /s /q 'C:\bench\rd' >"$work/rd.txt" 2>&1; }
run_bare() { "$wine" "$bare" "$1" || true; }

one() {
    case $1 in
    pellsweep)
        cp -a "$template" "$drive_c/Program Files/XQS"
        measure pellsweep run_pellsweep -c
        gone "$drive_c/Program Files/XQS" ;;
    pellsweep_log)
        cp -a "$template" "$drive_c/Program Files/XQS"
        measure pellsweep_log run_pellsweep -l 'C:\bench\clean.log' -d -c
        gone "$drive_c/Program Files/XQS"
        rm -f "$drive_c/bench/clean.log" ;;
    rd)
        cp -a "$template" "$drive_c/bench/rd"
        measure rd run_rd
        gone "$drive_c/bench/rd" ;;
    bare)
        cp -a "$template" "$drive_c/bench/bare"
        measure bare run_bare 'C:\bench\bare'
        gone "$drive_c/bench/bare" ;;
    rm)
        cp -a "$template" "$work/host"
        measure rm rm -rf "$work/host"
        gone "$work/host" ;;
    fleet)
        cp -a "$template" "$drive_c/Program Files/XQS"
        measure fleet run_fleet "${fleet_line[@]}"
        gone "$drive_c/Program Files/XQS"
        saved=$(find "$drive_c/bench/undo/files" -type f -name "*.dat" | wc -l)
        [ "$saved" -eq "$files" ] || { echo "the bundle holds $saved files of $files" >&2; exit 1; }
        rm -rf "$drive_c/bench/undo" "$drive_c/bench/fleet.log" "$drive_c/bench/fleet.jsonl" ;;
    fleet_empty)
        measure fleet_empty run_fleet "${fleet_line[@]}"
        rm -rf "$drive_c/bench/undo" "$drive_c/bench/fleet.log" "$drive_c/bench/fleet.jsonl" ;;
    pellsweep_empty) measure pellsweep_empty run_pellsweep -c ;;
    pellsweep_log_empty)
        measure pellsweep_log_empty run_pellsweep -l 'C:\bench\clean.log' -d -c
        rm -f "$drive_c/bench/clean.log" ;;
    bare_empty) measure bare_empty run_bare 'C:\bench\empty'; mkdir -p "$drive_c/bench/empty" ;;
    esac
}

# Each copy is made just before its removal; the order turns from round to round,
# so that no tool always follows the same one.
fleet_line=(-e -l 'C:\bench\fleet.log' -d -b 'C:\bench\undo' -j 'C:\bench\fleet.jsonl' -c)
order=(pellsweep rd bare rm pellsweep_log fleet pellsweep_empty pellsweep_log_empty fleet_empty bare_empty)
for round in $(seq 1 "$rounds"); do
    for i in "${!order[@]}"; do
        one "${order[(i + round - 1) % ${#order[@]}]}"
    done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
declare -A mw mc
for key in "${order[@]}"; do
    mw[$key]=$(echo "${wall[$key]}" | median)
    mc[$key]=$(echo "${cpu[$key]}" | median)
done
row() { printf '%-40s %8s %8s\n' "$1" "${mw[$2]}" "${mc[$2]}"; }
net() { calc "${2}[$1] - ${2}[$1_empty]"; }

echo "tree: $files files in $directories directories; $rounds rounds, medians in seconds"
printf '%-40s %8s %8s\n' "" "wall" "CPU"
row "Pellsweep64.exe -c" pellsweep
row "Pellsweep64.exe -c, no tree" pellsweep_empty
row "Pellsweep64.exe -l log -d -c" pellsweep_log
row "Pellsweep64.exe -l log -d -c, no tree" pellsweep_log_empty
row "Pellsweep64.exe fleet line" fleet
row "Pellsweep64.exe fleet line, no tree" fleet_empty
row "cmd /c rd /s /q" rd
row "barewalk.exe" bare
row "barewalk.exe, empty directory" bare_empty
row "rm -rf (host)" rm
for kind in wall cpu; do
    if [ $kind = wall ]; then declare -n v=mw; else declare -n v=mc; fi
    p=$(calc "${v[pellsweep]} - ${v[pellsweep_empty]}")
    pl=$(calc "${v[pellsweep_log]} - ${v[pellsweep_log_empty]}")
    f=$(calc "${v[fleet]} - ${v[fleet_empty]}")
    b=$(calc "${v[bare]} - ${v[bare_empty]}")
    echo "$kind, removal alone (each run minus its run without the tree): Pellsweep -c $p, with -l -d $pl," \
         "fleet line $f, bare walk $b, rd ${v[rd]}; Pellsweep/bare $(calc "$p / $b"), with -l -d $(calc "$pl / $b")," \
         "fleet line $(calc "$f / $b"); Pellsweep/rd $(calc "$p / ${v[rd]}")"
    unset -n v
done
# The spread: each round's own figures, in the order the rounds ran.
for key in pellsweep pellsweep_empty pellsweep_log pellsweep_log_empty fleet fleet_empty bare bare_empty; do
    printf '%-22s wall %-24s CPU %s\n' "$key" "${wall[$key]}" "${cpu[$key]}"
done
