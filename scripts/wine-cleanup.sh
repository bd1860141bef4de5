#!/usr/bin/env bash
# The main job: a real cleanup run of Pellsweep64.exe under Wine, on a fresh
# prefix seeded with the suite's full footprint (tests/scenarios/full: files
# with a locked one, registry keys and values, services, processes), with
# "-l C:\clean.log -d -c". Prints the program's console output, then what the
# run removed, what survived and what waits for the restart. The outputs (the
# log, wmiclean.log, the final registry) stay in build/wine-cleanup/out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
scenario=${1:-tests/scenarios/full}
work=$PWD/build/wine-cleanup
rm -rf "$work"
mkdir -p "$work"
# Wine's first boot of the prefix mostly waits: it goes on while the program is built.
bash tests/wine/make_base_prefix.sh "$work/base" >"$work/prefix.log" 2>&1 &
booting=$!

# Only what this job runs: the 64-bit program and the helpers that seed the machine
# (locker, launcher, sleeper, test service), in the directory where the full build
# (cmake --build build) makes them too, so that neither builds them twice.
cmake -S . -B build/windows-x86_64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DPELLSWEEP_OUTPUT_DIR="$PWD/build" >/dev/null
cmake --build build/windows-x86_64 -j"$(nproc)" \
      --target pellsweep tool_locker tool_launcher tool_sleeper tool_testsvc >/dev/null

if ! wait "$booting"; then
    cat "$work/prefix.log" >&2
    exit 1
fi
started=$(date +%s)
python3 tests/wine/wine_runner.py --base "$work/base" --exe "$PWD/build/Pellsweep64.exe" \
    --locker "$PWD/build/win64-tools/locker.exe" "$scenario" "$work/out"

echo
echo "==== console output of Pellsweep64.exe -l C:\\clean.log -d -c"
tr -d '\r' <"$work/out/console.txt"
echo
python3 tests/wine/cleanup_report.py "$scenario" "$work/out"
echo
echo "exit status: $(cat "$work/out/exit.txt"); seeded and run in $(( $(date +%s) - started )) s"
echo "log files: $work/out/logs/, $work/out/wmiclean.log; final registry: $work/out/registry.reg"
rm -rf "$work/base" "$work/out/scenario-view"
