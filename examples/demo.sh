#!/bin/sh
# Sorts the traditional Spanish word list with the programs in BUILD_DIR and shows a
# little of what went in and what came out. Everything is written to a temporary
# directory, which is removed at the end; the source tree is only read.
#   usage: sh examples/demo.sh BUILD_DIR
set -eu

build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
case $build in
  /*) ;;
  *) build=$(pwd)/$build ;;
esac
for program in quordex precalc tblmaker; do
  if [ ! -x "$build/$program" ]; then
    echo "demo: $build/$program is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quordex-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$here/spanish/spanish.seq" "$here/spanish/spanish.ctl" "$here/spanish/input.txt" \
   "$here/spanish/expected.txt" "$work/"
cd "$work"

# The files are DOS text (CR LF); the carriage returns are dropped for display only.
show() {
  tr -d '\r' < "$1" | head -n "$2" | sed 's/^/    /'
}
# All lines of a word list, run together and wrapped.
show_words() {
  tr -d '\r' < "$1" | tr '\n' ' ' | fold -s -w 72 | sed 's/^/    /'
  echo
}
# Console text goes to standard error; keep only the lines worth showing.
run_quietly() {
  log=$1; shift
  if ! "$@" > "$log.out" 2> "$log"; then
    cat "$log" >&2
    exit 1
  fi
}

echo "QUORDEX demo: traditional Spanish order (ch after c, ll after l, n with tilde after n)"
echo
echo "The collating sequence, spanish.seq (first lines after its comment):"
tr -d '\r' < spanish.seq | grep -v '^\*' | head -n 5 | sed 's/^/    /'
echo "    ..."
echo
echo "The control file, spanish.ctl:"
show spanish.ctl 10
echo
echo "The $(tr -d '\r' < input.txt | wc -l | tr -d ' ') words of input.txt, one a line in the file:"
show_words input.txt
echo

run_quietly tblmaker.log "$build/tblmaker" spanish.seq spanish.qdx
echo "tblmaker compiled spanish.seq into spanish.qdx ($(wc -c < spanish.qdx | tr -d ' ') bytes)."
run_quietly quordex.log "$build/quordex" spanish.ctl input.txt . sorted.txt
echo "quordex sorted input.txt into sorted.txt:"
grep -E '^(Total number of records|Records written|Time:)' quordex.log | sed 's/^/    /'
echo
echo "sorted.txt, in order (cuna before chico, luz before llama, nube before ñandú):"
show_words sorted.txt
if cmp -s sorted.txt expected.txt; then
  echo "It is byte for byte examples/spanish/expected.txt."
else
  echo "demo: sorted.txt differs from examples/spanish/expected.txt" >&2
  exit 1
fi
# The compiled table gives the same order; the control file just names it instead.
sed 's/^S spanish\.seq/S spanish.qdx/' spanish.ctl > compiled.ctl
run_quietly quordex-compiled.log "$build/quordex" compiled.ctl input.txt . sorted-compiled.txt
if cmp -s sorted-compiled.txt expected.txt; then
  echo "Sorting with spanish.qdx in place of spanish.seq gives the same file."
else
  echo "demo: sorting with spanish.qdx gives a different order" >&2
  exit 1
fi
echo
# The filter form: standard input to standard output, silent unless something fails.
echo "The same sort as a filter, first five words:"
echo "    \$ cat input.txt | quordex --control=spanish.ctl | head -n 5"
cat input.txt | "$build/quordex" --control=spanish.ctl | head -n 5 | tr -d '\r' | sed 's/^/    /'
echo
run_quietly precalc.log "$build/precalc" spanish.ctl input.txt
echo "precalc's estimate for the same sort (its report is on standard output):"
grep -E 'entire|Number of passes|Size of the output' precalc.log.out | sed 's/^ */    /'
echo
echo "More: examples/ holds ready orders for twenty-five languages, library filing and"
echo "plain ASCII, each with its sequence, control file, input and expected output;"
echo "the manual (docs/QUORDEX.DOC, section 17) says what each gives and cannot."
