# The rows of the benchmarks at scale, sourced by run_large.sh and run_huge.sh. The rows
# expect $measure (bench_measure), $runs, $lines (the input's records) and $failed, and the
# job's directory as the current one.

# use_build DIRECTORY : sets build (made absolute), generate and measure; ends the script
# when the directory, the benchmark tools or quordex are missing.
use_build() {
  build=$(cd "$1" 2>/dev/null && pwd) || { echo "bench: no build directory $1" >&2; exit 1; }
  generate=$build/bench/bench_generate
  measure=$build/bench/bench_measure
  for tool in "$generate" "$measure" "$build/quordex"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
  done
}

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

# A run, failed or not, must leave no temporary file; the next run needs the room.
check_spill() {
  left=$(ls spill | wc -l | tr -d ' ')
  if [ "$left" != 0 ]; then
    echo "  note: $1 left $left temporary files in spill (removed)"; failed=1
    rm -f spill/*
  fi
}

# common_rows [keep] : sort, quordex and quordex on one thread on input.txt, by columns 1 to
# 60, each output removed after its row; "keep" leaves quordex's in out.qdx and the one
# thread's in out1.qdx.
common_rows() {
  run_case sort "sort -s -k1.1,1.60" out.sort --remove out.sort \
    -- sort -s -t "$(printf '\t')" -k1.1,1.60 -o out.sort input.txt
  rm -f out.sort
  run_case quordex "quordex (text sequence)" out.qdx --remove out.qdx \
    -- "$build/quordex" control.txt input.txt spill out.qdx
  check_spill quordex
  [ "${1:-}" = keep ] || rm -f out.qdx
  run_case filter "quordex --control < in > out" out-filter.qdx --stdin input.txt \
    --stdout out-filter.qdx --remove out-filter.qdx -- "$build/quordex" --control=control.txt -T spill
  rm -f out-filter.qdx
  check_spill "quordex's filter form"
  run_case quordex1 "quordex, QUORDEX_THREADS=1" out1.qdx --remove out1.qdx \
    -- env QUORDEX_THREADS=1 "$build/quordex" control.txt input.txt spill out1.qdx
  [ "${1:-}" = keep ] || rm -f out1.qdx
  check_spill "quordex on one thread"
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
