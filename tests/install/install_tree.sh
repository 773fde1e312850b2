#!/bin/sh
# Installs a build into a scratch directory, as make install PREFIX=... DESTDIR=...
# does, and checks that every file lands where a Unix user looks for it, that nothing
# else is installed, and that the installed programs run.
#   usage: sh tests/install/install_tree.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu

cmake=$1
build=$2
source=$3
prefix=/quordex-install-test-$$
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quordex-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
root=$scratch/stage$prefix
failures=0
fail() {
  echo "install_tree: $*"
  failures=$((failures + 1))
}

if ! DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix "$prefix" \
     > "$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  fail "cmake --install failed"
  exit 1
fi
[ -e "$prefix" ] && fail "$prefix was written outside DESTDIR"

# Exactly these files: the programs, their pages, the manual and the example folders
# (not the demo script, which drives a build tree).
{
  printf '%s\n' bin/precalc bin/quordex bin/tblmaker \
    share/man/man1/precalc.1 share/man/man1/quordex.1 share/man/man1/tblmaker.1 \
    share/doc/quordex/QUORDEX.DOC
  (cd "$source/examples" && find . -type f ! -name demo.sh | sed 's|^\./|share/doc/quordex/examples/|')
} | sort > "$scratch/expected.list"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) > "$scratch/installed.list"
if ! diff "$scratch/expected.list" "$scratch/installed.list" > "$scratch/list.diff"; then
  fail "the installed files differ from the expected ones (< missing, > unexpected):"
  cat "$scratch/list.diff"
fi

for program in quordex precalc tblmaker; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
done
cmp -s "$source/docs/QUORDEX.DOC" "$root/share/doc/quordex/QUORDEX.DOC" \
  || fail "share/doc/quordex/QUORDEX.DOC is not docs/QUORDEX.DOC byte for byte"
cmp -s "$source/examples/spanish/spanish.seq" "$root/share/doc/quordex/examples/spanish/spanish.seq" \
  || fail "examples/spanish/spanish.seq is not installed byte for byte"

# The pages name the manual where it was installed, without the staging directory.
for page in quordex precalc tblmaker; do
  file=$root/share/man/man1/$page.1
  [ -f "$file" ] || continue
  grep -q "$prefix/share/doc/quordex/QUORDEX.DOC" "$file" \
    || fail "$page.1 does not name $prefix/share/doc/quordex/QUORDEX.DOC"
  if grep -q -e /usr/local -e "$scratch" "$file"; then
    fail "$page.1 still names a path other than the installed one:"
    grep -n -e /usr/local -e "$scratch" "$file"
  fi
done

# The installed programs show their usage text and end with exit code 1 without
# arguments, and sort an installed example from its read-only folder.
for program in quordex precalc tblmaker; do
  status=0
  "$root/bin/$program" > /dev/null 2> "$scratch/usage.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$program without arguments ended with $status, not 1"
  grep -q -i "^ *$program requires" "$scratch/usage.txt" \
    || fail "$program without arguments did not show its usage text"
done
status=0
(cd "$root/share/doc/quordex/examples/spanish" &&
 "$root/bin/quordex" spanish.ctl input.txt "$scratch" "$scratch/sorted.txt" \
   < /dev/null > /dev/null 2> "$scratch/sort.log") || status=$?
if [ "$status" -ne 0 ]; then
  fail "the installed quordex failed on the installed Spanish example ($status):"
  cat "$scratch/sort.log"
elif ! cmp -s "$scratch/sorted.txt" "$root/share/doc/quordex/examples/spanish/expected.txt"; then
  fail "the installed quordex sorted the Spanish example differently from expected.txt"
fi

[ "$failures" -eq 0 ]
