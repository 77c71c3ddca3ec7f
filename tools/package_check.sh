#!/usr/bin/env bash
# Makes the Debian package of both programs and checks it as a user meets it: unpacked into a
# scratch root, each program's version agrees in --version, its catalogue entry and its manual
# page; the manual pages read with and without a UTF-8 locale; a first start fills the per-user
# folder and measures; every example of both manual pages runs from a scratch home with LANG
# unset; the desktop entries, the catalogue entries and the package itself pass their linters.
# Run after tools/setup.sh; tools/test.sh runs it as its package stage.
set -euo pipefail
cd "$(dirname "$0")/.."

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
    if [[ " ${words[*]} " =~ \ --(console|analyze|measure|sweep)\  ]]; then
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
