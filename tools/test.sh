#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build; the capture, generator and live console
# tests under ThreadSanitizer; and all tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer. The round-trip test starts a private sound server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== capture, generator and live console tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=thread \
  -DMETERS_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target audio_tests ommix_audio_tests hertzo_audio_tests
for test in common/audio_tests ommix/ommix_audio_tests hertzo/hertzo_audio_tests; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build-tsan/tests/$test"
done

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=address \
  -DMETERS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
