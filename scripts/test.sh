#!/usr/bin/env bash
# Builds everything (native, Pellsweep.exe, Pellsweep64.exe) and runs every test, Wine ones included;
# then the native tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# The second half runs whatever the first found, so that one failure does not hide another;
# the exit status is non-zero when either half failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Runs the tests of a build directory. Every test passes the first time: a failed one
# is a fault to find, never run again to pass.
run_tests() {
    ctest --test-dir "$1" --output-on-failure -j"$(nproc)"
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
