#!/bin/sh
# Times quordex and precalc against GNU sort and cat on a generated job of 11 x 16383 names,
# and against LC_ALL=de_DE.UTF-8 sort on 180,213 words of Debian's German word list.
#
#   sh bench/run.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds quordex, precalc, tblmaker and bench/bench_{generate,measure} (a Release
# build). Each command runs once as a check (exit code 0, output as long as the input), then
# RUNS times (default 7) under bench_measure, which reports the median wall time and the peak
# RSS. Targets are printed as PASS or MISS; they do not change the exit code. The exit code is
# 1 only when the job could not be made or a command failed its check or its measurement.
set -u

build=${1:-build}
runs=${2:-7}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "bench: no build directory ${1:-build}" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd) || exit 1
generate=$build/bench/bench_generate
measure=$build/bench/bench_measure
for tool in "$generate" "$measure" "$build/quordex" "$build/precalc" "$build/tblmaker"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done

job=$(mktemp -d "${TMPDIR:-/tmp}/quordex-bench.XXXXXX") || exit 1
trap 'rm -rf "$job"' EXIT
trap 'exit 130' INT TERM
cd "$job" || exit 1
"$generate" "$job" || { echo "bench: cannot generate the job" >&2; exit 1; }
mkdir spill
export LC_ALL=C
tab=$(printf '\t')
records=$(wc -l < input.txt | tr -d ' ')
bytes=$(wc -c < input.txt | tr -d ' ')
failed=0
# The locale of the measured commands; the German job's sort row changes it.
row_locale=C

# Case NAME LABEL CHECK FILE MEASURE-ARGUMENTS... : one checked run, then the measurement.
# CHECK "records": FILE must end up with one line per input record; "report": FILE must not be
# empty. Sets NAME_median, NAME_min and NAME_kib; leaves them empty when the case failed.
run_case() {
  name=$1 label=$2 check=$3 output=$4
  shift 4
  eval "${name}_median= ${name}_min= ${name}_kib="
  if ! LC_ALL=$row_locale "$measure" --runs 1 "$@" > /dev/null; then
    printf '  %-34s FAILED (see the message above)\n' "$label"
    failed=1
    return
  fi
  lines=$( { wc -l < "$output"; } 2>/dev/null | tr -d ' ')
  if [ "$check" = records ] && [ "${lines:-0}" != "$records" ]; then
    printf '  %-34s FAILED: %s has %s lines, the input %s\n' "$label" "$output" "${lines:-no}" "$records"
    failed=1
    return
  fi
  if [ "$check" = report ] && [ ! -s "$output" ]; then
    printf '  %-34s FAILED: no report on standard output\n' "$label"
    failed=1
    return
  fi
  if ! result=$(LC_ALL=$row_locale "$measure" --runs "$runs" "$@"); then
    printf '  %-34s FAILED during the measurement\n' "$label"
    failed=1
    return
  fi
  set -- $result
  eval "${name}_median=$1 ${name}_min=$2 ${name}_kib=$3"
  awk -v l="$label" -v med="$1" -v min="$2" -v kib="$3" \
    'BEGIN { printf "  %-34s %9.4f %9.4f %9.1f\n", l, med, min, kib / 1024 }'
}

# Target LABEL NUMERATOR DENOMINATOR LIMIT : prints the ratio and PASS or MISS against LIMIT.
target() {
  if [ -z "$2" ] || [ -z "$3" ]; then
    printf '  %-34s not measured\n' "$1"
    return
  fi
  awk -v l="$1" -v a="$2" -v b="$3" -v limit="$4" 'BEGIN {
    ratio = a / b
    verdict = (limit == "") ? "" : (ratio <= limit ? "PASS" : "MISS")
    goal = (limit == "") ? "" : sprintf("(target <= %.2f)", limit)
    printf "  %-34s %7.3f  %-18s %s\n", l, ratio, goal, verdict
  }'
}

echo "Benchmark job: $records records, $bytes bytes, key columns 1-60; $runs runs per command"
echo "(in $job, removed afterwards)"
# Other work on the machine shows in every row; the load tells how far to trust a run.
if [ -r /proc/loadavg ]; then
  echo "Load average $(cut -d ' ' -f 1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') processors"
fi
echo
printf '  %-34s %9s %9s %9s\n' "command" "median s" "min s" "peak MiB"
run_case cat "cat input > file" records out.cat --stdout out.cat -- cat input.txt
run_case sort "sort -s -k1.1,1.60 -o file" records out.sort --remove out.sort \
  -- sort -s -t "$tab" -k1.1,1.60 -o out.sort input.txt
run_case sort1 "sort ... --parallel=1" records out.sort1 --remove out.sort1 \
  -- sort --parallel=1 -s -t "$tab" -k1.1,1.60 -o out.sort1 input.txt
run_case quordex "quordex (text sequence)" records out.qdx --remove out.qdx \
  -- "$build/quordex" control.txt input.txt spill out.qdx
# The filter form on the same job: standard input into standard output.
run_case filter "quordex --control < in > out" records out-filter.qdx --stdin input.txt \
  --stdout out-filter.qdx --remove out-filter.qdx -- "$build/quordex" --control=control.txt -T spill
run_case precalc "precalc (text sequence)" report report.txt --stdout report.txt \
  -- "$build/precalc" control.txt input.txt
# One thread: what a machine of one core gets, and what the threads add.
run_case quordex1 "quordex, QUORDEX_THREADS=1" records out1.qdx --remove out1.qdx \
  -- env QUORDEX_THREADS=1 "$build/quordex" control.txt input.txt spill out1.qdx
run_case precalc1 "precalc, QUORDEX_THREADS=1" report report1.txt --stdout report1.txt \
  -- env QUORDEX_THREADS=1 "$build/precalc" control.txt input.txt

if "$build/tblmaker" sequence.txt sequence.tbl > /dev/null 2>&1 && [ -s sequence.tbl ]; then
  run_case quordex_tbl "quordex (compiled sequence)" records out-tbl.qdx --remove out-tbl.qdx \
    -- "$build/quordex" control-tbl.txt input.txt spill out-tbl.qdx
  run_case precalc_tbl "precalc (compiled sequence)" report report-tbl.txt \
  --stdout report-tbl.txt -- "$build/precalc" control-tbl.txt input.txt
else
  printf '  %-34s FAILED: no sequence.tbl written\n' "tblmaker"
  failed=1
  quordex_tbl_median= precalc_tbl_median=
fi

if [ -n "$quordex_median" ] && [ -n "$quordex_tbl_median" ] && ! cmp -s out.qdx out-tbl.qdx; then
  echo "  note: the outputs of the text and the compiled sequence differ"
fi
if [ -n "$quordex_median" ] && [ -n "$quordex1_median" ] && ! cmp -s out.qdx out1.qdx; then
  echo "  FAILED: the outputs of one thread and of all differ"
  failed=1
fi
if [ -n "$quordex_median" ] && [ -n "$filter_median" ] && ! cmp -s out.qdx out-filter.qdx; then
  echo "  FAILED: the outputs of the filter form and of the present form differ"
  failed=1
fi
if [ -n "$precalc_median" ] && [ -n "$precalc1_median" ] && ! cmp -s report.txt report1.txt; then
  echo "  FAILED: the reports of one thread and of all differ"
  failed=1
fi

echo
echo "Ratios of the medians"
target "quordex / sort" "$quordex_median" "$sort_median" 0.2
target "precalc / sort" "$precalc_median" "$sort_median" 0.05
target "quordex 1 thread / sort" "$quordex1_median" "$sort_median" ""
target "precalc 1 thread / sort" "$precalc1_median" "$sort_median" ""
target "quordex all / 1 thread" "$quordex_median" "$quordex1_median" ""
target "quordex / cat" "$quordex_median" "$cat_median" ""
target "quordex filter / present form" "$filter_median" "$quordex_median" 1.1
target "quordex / sort --parallel=1" "$quordex_median" "$sort1_median" ""
target "quordex compiled / text sequence" "$quordex_tbl_median" "$quordex_median" ""
target "precalc compiled / text sequence" "$precalc_tbl_median" "$precalc_median" ""
echo
echo "Peak memory"
target "quordex / sort" "$quordex_kib" "$sort_kib" 1.0
target "precalc / sort" "$precalc_kib" "$sort_kib" 1.0
target "quordex 1 thread / sort" "$quordex1_kib" "$sort_kib" ""

# The German job: 180,213 of the 356,010 lines of Debian's German word list, spread evenly over
# it (line n is taken when n x 180213 / 356010 passes a whole number; a shorter list is taken
# whole), as an LF file; glibc's de_DE order against quordex under a sequence that gives it
# (bench/german_glibc.seq).
echo
wordlist=/usr/share/dict/ngerman
missing=
[ -r "$wordlist" ] || missing="wngerman ($wordlist)"
if [ "$(LC_ALL=de_DE.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
  missing="${missing:+$missing and }locales-all (the de_DE.UTF-8 locale)"
fi
if [ -n "$missing" ]; then
  echo "German job skipped: install $missing"
  exit $failed
fi
total=$(wc -l < "$wordlist" | tr -d ' ')
tr -d '\r' < "$wordlist" | awk -v k=180213 -v n="$total" \
  'n <= k || int(NR * k / n) != int((NR - 1) * k / n)' > german.txt
records=$(wc -l < german.txt | tr -d ' ')
echo "German job: $records of the $total words of $wordlist, $(wc -c < german.txt | tr -d ' ') bytes, LF"
echo
printf '  %-34s %9s %9s %9s\n' "command" "median s" "min s" "peak MiB"
row_locale=de_DE.UTF-8
run_case de_sort "sort (LC_ALL=de_DE.UTF-8) -o file" records de.sort --remove de.sort \
  -- sort -o de.sort german.txt
row_locale=C
run_case de_quordex "quordex (german_glibc.seq)" records de.qdx --remove de.qdx \
  -- "$build/quordex" "$here/german_glibc.ctl" german.txt spill de.qdx
run_case de_filter "quordex --control < in > out" records de-filter.qdx --stdin german.txt \
  --stdout de-filter.qdx --remove de-filter.qdx \
  -- "$build/quordex" --control="$here/german_glibc.ctl" -T spill
run_case de_precalc "precalc (german_glibc.seq)" report de-report.txt --stdout de-report.txt \
  -- "$build/precalc" "$here/german_glibc.ctl" german.txt

# Byte for byte glibc's order is the goal; how far off it is, is a note, not a failure.
if [ -n "$de_sort_median" ] && [ -n "$de_quordex_median" ] && ! cmp -s de.sort de.qdx; then
  differ=$(awk 'NR == FNR { glibc[FNR] = $0; next } glibc[FNR] != $0 { n++ } END { print n + 0 }' \
    de.sort de.qdx)
  echo "  note: quordex's order differs from glibc's in $differ of $records lines"
fi
if [ -n "$de_quordex_median" ] && [ -n "$de_filter_median" ] && ! cmp -s de.qdx de-filter.qdx; then
  echo "  FAILED: the outputs of the filter form and of the present form differ"
  failed=1
fi

echo
echo "Ratios of the medians"
target "quordex / glibc sort" "$de_quordex_median" "$de_sort_median" 0.12
target "precalc / glibc sort" "$de_precalc_median" "$de_sort_median" ""
target "quordex filter / present form" "$de_filter_median" "$de_quordex_median" 1.1
echo
echo "Peak memory"
target "quordex / glibc sort" "$de_quordex_kib" "$de_sort_kib" 1.0
target "precalc / glibc sort" "$de_precalc_kib" "$de_sort_kib" 1.0

exit $failed
