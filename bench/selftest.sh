#!/bin/sh
# Checks the benchmark tools themselves: the job is reproducible and well formed, and the
# measurements mean what they say.
#   sh bench/selftest.sh BENCH_GENERATE BENCH_MEASURE
set -u
generate=$1
measure=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-selftest.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The job: the same seed gives the same bytes, another seed other records.
mkdir a b c
"$generate" a 2000 7 && "$generate" b 2000 7 && "$generate" c 2000 8 || fail "generator failed"
cmp -s a/input.txt b/input.txt || fail "same seed, different input"
cmp -s a/input.txt c/input.txt && fail "different seeds, same input"
# The records are written a block at a time: a job of several blocks keeps the bytes it has
# always had.
mkdir e && "$generate" e 100000 3 && [ "$(cksum < e/input.txt)" = "2380788792 5017316" ] ||
  fail "the job of 100000 records, seed 3, changed its bytes"
[ "$(wc -l < a/input.txt | tr -d ' ')" = 2000 ] || fail "input does not hold 2000 records"
# Every line is DOS text of the characters the sequence lists, short enough to be kept whole;
# the default job holds exactly 11 passes of 16383 records.
LC_ALL=C awk '{ if (!/^[A-Za-z ,.'"'"'-]+\r$/ || length($0) > 256) bad++ } END { exit bad > 0 }' \
  a/input.txt || fail "a record is not CR LF text of listed characters"
printf 'S sequence.txt\r\nK 1 60\r\n' | cmp -s - a/control.txt || fail "control file"
mkdir d && "$generate" d && [ "$(wc -l < d/input.txt | tr -d ' ')" = 180213 ] ||
  fail "default job is not 180213 records"
LC_ALL=C grep -c '[Cc][Hh]\|[Ll][Ll]' a/input.txt | awk '$1 < 500 { exit 1 }' ||
  fail "too few digraphs in the records"

# The measurement: failures are failures, --remove runs before every run, --stdin feeds and
# --stdout captures.
"$measure" --runs 1 -- false 2> err.txt && fail "a failing command was measured"
grep -q 'exited with code 1' err.txt || fail "no message for a failing command"
"$measure" --runs 1 -- ./no-such-program 2> err.txt && fail "a missing program was measured"
grep -q 'cannot run' err.txt || fail "no message for a missing program"
: > out.txt
"$measure" --runs 3 --remove out.txt -- sh -c '[ ! -e out.txt ] && : > out.txt' > /dev/null ||
  fail "--remove did not delete the file before each run"
"$measure" --runs 1 --stdout echoed.txt -- echo hello > /dev/null &&
  [ "$(cat echoed.txt)" = hello ] || fail "--stdout did not capture standard output"
"$measure" --runs 1 --stderr said.txt -- sh -c 'echo oops >&2' > /dev/null &&
  [ "$(cat said.txt)" = oops ] || fail "--stderr did not capture standard error"
echo fed > fed.txt
"$measure" --runs 1 --stdin fed.txt --stdout copied.txt -- cat > /dev/null &&
  [ "$(cat copied.txt)" = fed ] || fail "--stdin did not feed standard input"
set -- $("$measure" --runs 3 -- sleep 0.2)
awk -v med="${1:-0}" -v min="${2:-0}" -v cpu="${4:-1}" \
  'BEGIN { exit !(med >= 0.2 && med < 1 && min <= med && cpu < 0.1) }' ||
  fail "sleep 0.2 measured as median ${1:-?} minimum ${2:-?} CPU ${4:-?}"
set -- $("$measure" --runs 1 -- awk 'BEGIN { for (i = 0; i < 10000000; i++) s += i }')
# A loaded machine stretches the wall time, not the CPU time: only the CPU time's floor
# and its bound by the wall time are sure.
awk -v wall="${1:-0}" -v cpu="${4:-0}" 'BEGIN { exit !(cpu >= 0.1 && cpu <= 1.5 * wall + 0.05) }' ||
  fail "a busy loop of ${1:-?} s measured ${4:-?} s of CPU"
set -- $("$measure" --runs 1 -- awk 'BEGIN { s = "x"; for (i = 0; i < 26; i++) s = s s }')
[ "${3:-0}" -gt 58000 ] || fail "a 64 MB string peaked at ${3:-?} KiB"

[ "$failures" = 0 ] && echo "bench tools: all checks passed"
exit "$failures"
