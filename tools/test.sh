#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build; the capture, generator, live console
# and window tests under ThreadSanitizer; all tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer (float-to-integer overflow included); and each fuzz target, built
# with clang, for a fixed time from its seed corpus. The round-trip test starts a private sound
# server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== capture, generator, live console and window tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=thread \
  -DMETERS_BUILD_BENCH=OFF >/dev/null
tsan_tests=(common/audio_tests ommix/ommix_audio_tests hertzo/hertzo_audio_tests
  ommix/ommix_window_tests hertzo/hertzo_window_tests)
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
for test in "${tsan_tests[@]}"; do
  # Qt is not built with the sanitizer: calls from its libraries are not checked (see the file).
  QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_qt.supp \
    "build-tsan/tests/$test"
done

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=address \
  -DMETERS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-30}
echo "== fuzz targets built with clang, ${fuzz_seconds} s each"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMETERS_BUILD_FUZZ=ON -DMETERS_BUILD_TESTS=OFF -DMETERS_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
mkdir -p build-fuzz/findings
for dir in fuzz/corpus/*/; do
  target=$(basename "$dir")
  # The committed seeds are read; new inputs go to a scratch corpus in the build folder. A
  # finding (a failed check, a sanitizer report, a leak or a hang) ends the run with its
  # input kept in build-fuzz/findings/.
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/$target.log"
  if ! "build-fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="build-fuzz/findings/$target-" \
    "build-fuzz/corpus/$target" "$dir" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz target $target found a fault; its input is in build-fuzz/findings/" >&2
    exit 1
  fi
  echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
done
