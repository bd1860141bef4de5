#!/usr/bin/env bash
# Builds everything (native, Pellsweep.exe, Pellsweep64.exe) and runs every test, Wine ones included;
# then the native tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# The second half runs whatever the first found, so that one failure does not hide another;
# the exit status is non-zero when either half failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Runs the tests of a build directory. Under load, Wine now and then starts a test
# service's process late or not at all; so when only Wine tests failed, they are run
# once more, and the first failures stay in the output above that run. A failure of
# any other test fails at once.
run_tests() {
    ctest --test-dir "$1" --output-on-failure -j"$(nproc)" && return 0
    local failed
    failed=$(sed 's/^[0-9]*://' "$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
    if [ -z "$failed" ] || grep -qv '^wine\.' <<<"$failed"; then
        return 1
    fi
    echo "test.sh: only Wine tests failed; running them once more:" $failed
    ctest --test-dir "$1" --output-on-failure --rerun-failed
}

everything() {
    cmake -S . -B build &&
        cmake --build build -j"$(nproc)" &&
        run_tests build
}

sanitized() {
    cmake -S . -B build-sanitize -DPELLSWEEP_WINDOWS=OFF -DCMAKE_BUILD_TYPE=Debug \
          -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" &&
        cmake --build build-sanitize -j"$(nproc)" &&
        ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
}

failed=()
everything || failed+=("the build and tests in build/")
sanitized || failed+=("the sanitizer build and tests in build-sanitize/")
if [ ${#failed[@]} -gt 0 ]; then
    printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "test.sh: every test passed"
