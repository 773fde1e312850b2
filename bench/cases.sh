# The rows of the benchmarks at scale, sourced by run_large.sh and run_huge.sh. They expect
# $measure (bench_measure), $runs, $lines (the input's records) and $failed, and the job's
# directory as the current one.

# run_case NAME LABEL OUTPUT MEASURE-ARGUMENTS... : one checked run (exit code 0, one output
# line per input record), then RUNS measured runs and a row of median and minimum wall time,
# CPU time and peak RSS. Sets NAME_median, NAME_kib and NAME_cpu; leaves them empty and sets
# failed=1 when the case failed, and a failed check run shows what the command said last.
run_case() {
  name=$1 label=$2 output=$3
  shift 3
  eval "${name}_median= ${name}_kib= ${name}_cpu="
  started=$(date +%s.%N)
  if ! "$measure" --runs 1 --stderr check.err "$@" > /dev/null; then
    awk -v l="$label" -v a="$started" -v b="$(date +%s.%N)" \
      'BEGIN { printf "  %-34s FAILED after %.1f s; its last lines on standard error:\n", l, b - a }'
    tr '\r' '\n' < check.err | grep -v '^[[:space:]]*$' | tail -n 2 | sed 's/^/      /'
    failed=1; rm -f check.err; return
  fi
  rm -f check.err
  got=$(wc -l < "$output" | tr -d ' ')
  if [ "$got" != "$lines" ]; then
    printf '  %-34s FAILED: %s lines, the input %s\n' "$label" "$got" "$lines"; failed=1; return
  fi
  if ! result=$("$measure" --runs "$runs" "$@"); then
    printf '  %-34s FAILED during the measurement\n' "$label"; failed=1; return
  fi
  set -- $result
  eval "${name}_median=$1 ${name}_kib=$3 ${name}_cpu=$4"
  awk -v l="$label" -v med="$1" -v min="$2" -v kib="$3" -v cpu="$4" \
    'BEGIN { printf "  %-34s %9.3f %9.3f %9.3f %10.1f\n", l, med, min, cpu, kib / 1024 }'
}

# The header of run_case's rows.
case_header() {
  printf '  %-34s %9s %9s %9s %10s\n' "command" "median s" "min s" "CPU s" "peak MiB"
}

# target LABEL NUMERATOR DENOMINATOR LIMIT : the ratio, and PASS or MISS when LIMIT is given.
target() {
  if [ -z "$2" ] || [ -z "$3" ]; then printf '  %-30s not measured\n' "$1"; return; fi
  awk -v l="$1" -v a="$2" -v b="$3" -v limit="$4" 'BEGIN {
    ratio = a / b
    if (limit == "") printf "  %-30s %7.3f\n", l, ratio
    else printf "  %-30s %7.3f  (target <= %.2f) %s\n", l, ratio, limit, ratio <= limit ? "PASS" : "MISS"
  }'
}
