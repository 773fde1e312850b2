#!/bin/sh
# Times quordex against GNU sort on a generated job of 10,000,000 names (about 500 MB).
#
#   sh bench/run_large.sh BUILD_DIR [RUNS [RECORDS]]
#
# BUILD_DIR holds quordex and bench/bench_{generate,measure} (a Release build). The job is
# made in a fresh directory under ${TMPDIR:-/tmp} and removed afterwards; the script stops at
# once when that file system has less free space than the job needs (the input, two outputs
# and the run files: about 4.5 times the input). Each command runs once as a check (exit code
# 0, one output line per input record), then RUNS times (default 3) under bench_measure:
# median and minimum wall time, CPU time and the peak RSS, side by side, then the ratios
# quordex / sort against the targets (wall time at most 0.1 x, peak memory at most 0.25 x),
# and the same for quordex on one thread (QUORDEX_THREADS=1), without a target.
# A MISS does not change the exit code; a failed check or measurement gives 1.
set -u

build=${1:-build}
runs=${2:-3}
records=${3:-10000000}
. "$(dirname "$0")/cases.sh"
use_build "$build"

# About 50 bytes a record for the input; 4.5 times that for everything at once.
needed_kib=$(awk -v r="$records" 'BEGIN { printf "%d", r * 50 * 4.5 / 1024 }')
free_kib=$(df -Pk "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $4 }')
if [ "${free_kib:-0}" -lt "$needed_kib" ]; then
  echo "bench: ${TMPDIR:-/tmp} has $free_kib KiB free, the job needs about $needed_kib KiB" >&2
  exit 1
fi

job=$(mktemp -d "${TMPDIR:-/tmp}/quordex-bench-large.XXXXXX") || exit 1
trap 'rm -rf "$job"' EXIT
trap 'exit 130' INT TERM
cd "$job" || exit 1
"$generate" "$job" "$records" > /dev/null || { echo "bench: cannot generate the job" >&2; exit 1; }
mkdir spill
export LC_ALL=C
lines=$(wc -l < input.txt | tr -d ' ')
bytes=$(wc -c < input.txt | tr -d ' ')
failed=0

echo "Large benchmark job: $lines records, $bytes bytes, key columns 1-60; $runs runs per command"
echo "(in $job, removed afterwards)"
if [ -r /proc/loadavg ]; then
  echo "Load average $(cut -d ' ' -f 1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN 2>/dev/null || echo '?') processors"
fi
echo
case_header
common_rows
echo
echo "Ratios of the medians, quordex / sort"
target "wall time" "$quordex_median" "$sort_median" 0.1
target "peak memory" "$quordex_kib" "$sort_kib" 0.25
target "wall time, one thread" "$quordex1_median" "$sort_median" ""
target "peak memory, one thread" "$quordex1_kib" "$sort_kib" ""
exit $failed
