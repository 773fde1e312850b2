#!/bin/sh
# Times quordex against GNU sort on generated jobs of 1.1, 2.5 and 5 GiB of names.
#
#   sh bench/run_huge.sh BUILD_DIR [RUNS [SIZES]]
#
# BUILD_DIR holds quordex and bench/bench_{generate,measure} (a Release build). SIZES is a
# list of input sizes in GiB (default "1.1 2.5 5"); each becomes a job of records of about 50
# bytes (23.6, 53.7 and 107.4 million records by default), made, measured and deleted before
# the next, in one fresh directory under ${TMPDIR:-/tmp} removed at the end. A size is refused
# with a message when that file system has less free space than about 5 times its input (the
# input, two outputs, the run files and, at the largest size, the output of a second quordex
# run). Each command runs once as a check (exit code 0, one output line per input record),
# then RUNS times (default 1) under bench_measure: median and minimum wall time, CPU time (user
# and system) and peak RSS, side by side, then the ratios quordex / sort against the targets
# (wall time at most 0.3 x, peak memory at most 0.25 x), and the same for quordex on one thread
# (QUORDEX_THREADS=1), without a target. At the largest size quordex runs once more with a
# memory budget that holds the whole input (QUORDEX_MEMORY, default 16G; HELD_MEMORY changes
# it), and its output, and that of quordex on one thread, must be byte for byte the default
# run's. Past 2 GiB no budget holds an input, and the script says so.
# A MISS does not change the exit code; a refused size, a failed check, a failed measurement
# or outputs that differ give 1.
set -u

build=${1:-build}
runs=${2:-1}
sizes=${3:-1.1 2.5 5}
held_memory=${HELD_MEMORY:-16G}
. "$(dirname "$0")/cases.sh"
use_build "$build"
largest=$(echo "$sizes" | awk '{
  for (i = 1; i <= NF; i++) {
    if ($i !~ /^[0-9]*\.?[0-9]+$/ || $i + 0 <= 0) { print "bad"; exit }
    if ($i + 0 > max) max = $i + 0
  }
  print (NF ? max : "bad")
}')
[ "$largest" != bad ] || { echo "bench: sizes must be numbers of GiB, such as \"1.1 2.5 5\"" >&2; exit 1; }

job=$(mktemp -d "${TMPDIR:-/tmp}/quordex-bench-huge.XXXXXX") || exit 1
trap 'rm -rf "$job"' EXIT
trap 'exit 130' INT TERM
cd "$job" || exit 1
mkdir spill
export LC_ALL=C
failed=0

# compare_output WHAT MEDIAN FILE : FILE, of the run whose median is MEDIAN, against the
# default run's out.qdx; a difference fails the script.
compare_output() {
  if [ -z "$quordex_median" ] || [ -z "$2" ]; then
    echo "  output $1: not compared, a run failed"
  elif cmp -s out.qdx "$3"; then
    echo "  output $1: byte for byte the default run's"
  else
    echo "  output $1: DIFFERS from the default run's"; failed=1
  fi
}

# run_size GIB : makes the job of that size, measures every command on it and deletes it.
run_size() {
  gib=$1
  at_largest=$(awk -v a="$gib" -v b="$largest" 'BEGIN { print (a + 0 == b + 0) ? "yes" : "no" }')
  records=$(awk -v g="$gib" 'BEGIN { printf "%.0f", int(g * 1073741824 / 50 + 0.5) }')
  # About 50.5 bytes a record for the input; 5 times that for everything at once.
  needed_kib=$(awk -v r="$records" 'BEGIN { printf "%.0f", int(r * 50.5 * 5 / 1024) }')
  free_kib=$(df -Pk "$job" | awk 'NR == 2 { print $4 }')
  echo
  if [ "${free_kib:-0}" -lt "$needed_kib" ]; then
    echo "$gib GiB: refused: ${TMPDIR:-/tmp} has $((${free_kib:-0} / 1048576)) GiB free," \
      "this size needs about $((needed_kib / 1048576 + 1)) GiB (5 times its input)"
    failed=1; return
  fi
  if ! "$generate" "$job" "$records" > /dev/null; then
    echo "$gib GiB: cannot generate the job"; failed=1; rm -f input.txt; return
  fi
  lines=$(wc -l < input.txt | tr -d ' ')
  bytes=$(wc -c < input.txt | tr -d ' ')
  # Counts past 2^31 are printed by the shell: some awks cap %d there.
  echo "$gib GiB: $lines records, $bytes bytes ($(awk -v b="$bytes" \
    'BEGIN { printf "%.2f", b / 1073741824 }') GiB), key columns 1-60; $runs runs per command"
  if [ -r /proc/loadavg ]; then
    echo "Load average $(cut -d ' ' -f 1-3 /proc/loadavg) on $cores processors"
  fi
  case_header
  if [ "$at_largest" = yes ]; then common_rows keep; else common_rows; fi
  if [ "$at_largest" = yes ]; then
    # The single merge of one thread against the merge shared among all.
    compare_output "on one thread" "$quordex1_median" out1.qdx
    rm -f out1.qdx
    # Past 2 GiB no budget holds an input (its records are located in four bytes in
    # memory): the run with the large budget then takes the default run's road.
    if [ "$bytes" -gt 2147483648 ]; then
      echo "  (past 2 GiB no budget holds the input: the next run takes the same road)"
    fi
    run_case held "quordex, QUORDEX_MEMORY=$held_memory" held.qdx --remove held.qdx \
      -- env QUORDEX_MEMORY="$held_memory" "$build/quordex" control.txt input.txt spill held.qdx
    check_spill "quordex with the large budget"
    compare_output "with QUORDEX_MEMORY=$held_memory" "$held_median" held.qdx
    rm -f out.qdx held.qdx
  fi
  rm -f input.txt

  echo "Ratios of the medians, quordex / sort"
  target "wall time" "$quordex_median" "$sort_median" 0.3
  target "peak memory" "$quordex_kib" "$sort_kib" 0.25
  target "CPU time" "$quordex_cpu" "$sort_cpu" ""
  target "wall time, one thread" "$quordex1_median" "$sort_median" ""
  target "peak memory, one thread" "$quordex1_kib" "$sort_kib" ""
}

cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?')
echo "Huge benchmark jobs of $sizes GiB, one at a time in $job (removed afterwards)"
for gib in $sizes; do run_size "$gib"; done
exit $failed
