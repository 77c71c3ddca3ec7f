#!/usr/bin/env bash
# Sets up, builds and runs every test, in stages that may also be run one at a time
# (tools/test.sh STAGE...):
#   unit     a normal build and all its tests, the code's formatting (clang-format) and the
#            sources' include graph (no cycle: tools/include_cycles.py)
#   tsan     the capture, generator, live console and window tests under ThreadSanitizer
#   asan     all tests again under AddressSanitizer with UndefinedBehaviorSanitizer
#            (float-to-integer overflow included)
#   fuzz     each fuzz target, built with clang, for a fixed time from its seed corpus
#   package  the Debian package, made and checked as a user meets it (tools/package_check.sh)
# Without a stage all of them run, in that order. The round-trip test starts a private sound
# server of its own. Every build with GCC treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(unit tsan asan fuzz package)
if (($# > 0)); then
  for stage in "$@"; do
    [[ " ${stages[*]} " == *" $stage "* ]] || {
      (IFS='|' && echo "usage: tools/test.sh [${stages[*]}]..." >&2)
      exit 2
    }
  done
  stages=("$@")
fi

tools/setup.sh
jobs=$(nproc)

stage_unit() {
  echo "== formatting (clang-format)"
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
  echo "== include cycles"
  python3 tools/include_cycles.py
  echo "== build and test"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
  # Twice as many tests as cores at a time: most of them wait on simulated cards in real time.
  ctest --test-dir build --output-on-failure -j "$((2 * jobs))" | tee build/ctest.log
}

stage_tsan() {
  echo "== capture, generator, live console and window tests under ThreadSanitizer"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=thread \
    -DMETERS_BUILD_BENCH=OFF -DMETERS_WERROR=ON >/dev/null
  tsan_tests=(common/audio_tests ommix/ommix_audio_tests hertzo/hertzo_audio_tests
    ommix/ommix_window_tests hertzo/hertzo_window_tests)
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
  rm -f build-tsan/report.*
  # The tests mostly wait on simulated cards that run in real time: two lanes run side by side,
  # the R,C,L meter's console tests (the longest) in one and the rest in the other, so that the
  # real-time tests still have a core each. A lane's output is shown when it fails.
  # Qt is not built with the sanitizer: calls from its libraries are not checked (see the file).
  # Reports go to files: the sound back end points standard error at /dev/null for moments.
  run_lane() {
    local test
    for test in "$@"; do
      if ! QT_QPA_PLATFORM=offscreen \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$PWD/build-tsan/report:suppressions=$PWD/tests/tsan_qt.supp \
        "build-tsan/tests/$test" >"build-tsan/${test##*/}.log" 2>&1; then
        tail -n 60 "build-tsan/${test##*/}.log" >&2
        echo "$test failed under ThreadSanitizer" >&2
        return 1
      fi
    done
  }
  run_lane "${tsan_tests[1]}" &
  local lane=$! failed=0
  run_lane "${tsan_tests[@]:0:1}" "${tsan_tests[@]:2}" || failed=1
  wait "$lane" || failed=1
  if ((failed)); then
    cat build-tsan/report.* >&2 2>/dev/null || true
    exit 1
  fi
  echo "ThreadSanitizer: ${tsan_tests[*]##*/} passed"
}

stage_asan() {
  echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=address \
    -DMETERS_BUILD_BENCH=OFF -DMETERS_WERROR=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  # The system's D-Bus library keeps a buffer at exit in the real X sessions (see the file).
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" | tee build-asan/ctest.log
}

stage_fuzz() {
  fuzz_seconds=${FUZZ_SECONDS:-10}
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
}

stage_package() {
  tools/package_check.sh
}

for stage in "${stages[@]}"; do
  "stage_$stage"
done

# One closing line for the whole run: the tests of the normal and the sanitizer builds (every
# step above stops the run on a failure, so reaching here means none failed). ctest counts a
# skipped test among the passed ones and lists it after "The following tests did not run:"
# (one data-file test skips when run as root).
total() { sed -n 's/.* tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$1"; }
skipped() {
  sed -n '/^The following tests did not run:/,$p' "$1" | grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' || true
}
skips=0
runs=0
for stage in "${stages[@]}"; do
  case $stage in
    unit) log=build/ctest.log ;;
    asan) log=build-asan/ctest.log ;;
    *) continue ;;
  esac
  skips=$((skips + $(skipped "$log")))
  runs=$((runs + $(total "$log")))
done
if [[ " ${stages[*]} " == *" unit "* || " ${stages[*]} " == *" asan "* ]]; then
  echo "tests: $((runs - skips)) passed, 0 failed, $skips skipped"
fi
