#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build; the capture, generator, live console
# and window tests under ThreadSanitizer; all tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer (float-to-integer overflow included); and each fuzz target, built
# with clang, for a fixed time from its seed corpus. The round-trip test starts a private sound
# server of its own. Last, the Debian package is made and checked as a user meets it. Every
# build with GCC treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee build/ctest.log

echo "== capture, generator, live console and window tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=thread \
  -DMETERS_BUILD_BENCH=OFF -DMETERS_WERROR=ON >/dev/null
tsan_tests=(common/audio_tests ommix/ommix_audio_tests hertzo/hertzo_audio_tests
  ommix/ommix_window_tests hertzo/hertzo_window_tests)
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]##*/}"
rm -f build-tsan/report.*
for test in "${tsan_tests[@]}"; do
  # Qt is not built with the sanitizer: calls from its libraries are not checked (see the file).
  # Reports go to a file: the sound back end points standard error at /dev/null for moments.
  if ! QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$PWD/build-tsan/report:suppressions=$PWD/tests/tsan_qt.supp \
    "build-tsan/tests/$test"; then
    cat build-tsan/report.* >&2 2>/dev/null || true
    echo "$test failed under ThreadSanitizer" >&2
    exit 1
  fi
done

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMETERS_SANITIZE=address \
  -DMETERS_BUILD_BENCH=OFF -DMETERS_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# The system's D-Bus library keeps a buffer at exit in the real X sessions (see the file).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" | tee build-asan/ctest.log

fuzz_seconds=${FUZZ_SECONDS:-20}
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

echo "== the Debian package, unpacked into a scratch root and run as from the desktop menu"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
METERS_WERROR=ON tools/package.sh | tee "$scratch/package.log"
deb=$(tail -n 1 "$scratch/package.log")
root=$scratch/root
dpkg -x "$deb" "$root"
fail() {
  echo "package: $*" >&2
  exit 1
}
# The installed programs find their shipped files beside their own folder, so they run from
# the scratch root as from /usr. Each program's version is the same in --version, in its
# catalogue entry and in its manual page.
for program in ommix hertzo; do
  shown=$("$root/usr/bin/$program" --version)
  [[ $shown =~ ^$program\ ([0-9.]+)$ ]] || fail "$program --version printed '$shown'"
  version=${BASH_REMATCH[1]}
  echo "$shown"
  grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*."$program".metainfo.xml ||
    fail "the catalogue entry of $program has no release $version"
  manual=$root/usr/share/man/man1/$program.1.gz
  zcat "$manual" | grep -q "^\.TH .* \"$program $version\"" ||
    fail "the manual page of $program is not of version $version"
  # In a UTF-8 locale the Russian texts are shown as they are; without one (LANG unset, as in
  # a clean root) they are transliterated, never dropped.
  for locale in C.UTF-8 ""; do
    warnings=$(env -u LANG -u LANGUAGE LC_ALL=$locale MANWIDTH=80 man --warnings -l "$manual" \
      2>&1 >"$scratch/$program.man")
    [[ -z $warnings ]] || fail "man $program (LC_ALL=$locale): $warnings"
  done
  grep -q '"Chastotomer"\|"Izmeritel' "$scratch/$program.man" ||
    fail "man $program without a UTF-8 locale lost the Russian texts"
done
# A user's first start: the per-user folder is made and filled from the shipped files, and the
# meter measures with the shipped settings there.
mkdir "$scratch/home"
(cd "$scratch/home" && HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data \
  "$root/usr/bin/ommix" --console --desktop --device sim:r=4.7k --blocks 5 >"$scratch/ommix.txt")
cat "$scratch/ommix.txt"
(($(wc -l <"$scratch/ommix.txt") == 5)) || fail "the console did not print 5 lines"
[[ $(tail -n 1 "$scratch/ommix.txt" | cut -f 6-8) == $'  4.70\t кОм\t  4.70' ]] ||
  fail "4.7 kOhm on the jig did not read 4.70 kOhm"
cmp "$root/usr/share/ommix/ommix.dat" "$scratch/home/data/ommix/ommix.dat" ||
  fail "the per-user folder does not hold the shipped settings"
# Every example of both manual pages, as the page shows it, run from the scratch home with LANG
# unset: the shipped paths are taken from the scratch root, and an example that opens a window
# runs on the offscreen platform for 3 s (a window still open then has started well).
for program in ommix hertzo; do
  zcat "$root/usr/share/man/man1/$program.1.gz" | awk '
    /^\.SH / { examples = ($0 == ".SH EXAMPLES") }
    examples && /^\.nf/ { lines = 1; next }
    examples && /^\.fi/ { lines = 0 }
    lines && !/^\./ {
      gsub(/\\-/, "-")
      if (sub(/ *\\e$/, " ")) { held = held $0; next }
      print held $0; held = ""
    }' >"$scratch/$program.examples"
  (($(wc -l <"$scratch/$program.examples") > 0)) || fail "no examples found in man $program"
  while read -r -a words; do
    [[ ${words[0]} == "$program" ]] || fail "man $program: an example runs '${words[0]}'"
    words=("$root/usr/bin/$program" "${words[@]:1}")
    words=("${words[@]/#\/usr\//$root/usr/}")
    status=0
    if [[ " ${words[*]} " =~ \ --(console|analyze|measure)\  ]]; then
      (cd "$scratch/home" && env -u LANG -u LANGUAGE -u LC_ALL -u XDG_DATA_HOME \
        -u XDG_CONFIG_HOME HOME="$scratch/home" "${words[@]}" >"$scratch/example.txt" 2>&1) || status=$?
      [[ $status == 0 && -s $scratch/example.txt ]] || {
        cat "$scratch/example.txt" >&2
        fail "man $program example exited with $status: ${words[*]}"
      }
    else
      (cd "$scratch/home" && env -u LANG -u LANGUAGE -u LC_ALL -u XDG_DATA_HOME \
        -u XDG_CONFIG_HOME HOME="$scratch/home" QT_QPA_PLATFORM=offscreen timeout 3 "${words[@]}" \
        >"$scratch/example.txt" 2>&1) || status=$?
      [[ $status == 124 ]] || {
        cat "$scratch/example.txt" >&2
        fail "man $program window example ended with $status within 3 s: ${words[*]}"
      }
    fi
    echo "man $program example: ${words[*]#"$root"}: ok"
  done <"$scratch/$program.examples"
done
desktop=$(desktop-file-validate "$root"/usr/share/applications/*.desktop 2>&1)
[[ -z $desktop ]] || fail "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$root"
lintian --allow-root --fail-on error "$deb" || fail "lintian found errors in $deb"
echo "package: $deb"

# One closing line for the whole run: the tests of the normal and the sanitizer builds (every
# step above stops the run on a failure, so reaching here means none failed). ctest counts a
# skipped test among the passed ones and lists it after "The following tests did not run:"
# (one data-file test skips when run as root).
total() { sed -n 's/.* tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$1"; }
skipped() {
  sed -n '/^The following tests did not run:/,$p' "$1" | grep -cE '^\s+[0-9]+ - .* \(Skipped\)$' || true
}
skips=$(($(skipped build/ctest.log) + $(skipped build-asan/ctest.log)))
runs=$(($(total build/ctest.log) + $(total build-asan/ctest.log)))
echo "tests: $((runs - skips)) passed, 0 failed, $skips skipped"
