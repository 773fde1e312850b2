#!/bin/sh
# Checks that bench/german_glibc.seq sorts bench/german_glibc_order.txt, words in the order of
# LC_ALL=de_DE.UTF-8 sort (digits, accents before capitals, ß and ẞ after ss), back into that
# order from the reverse, and, where the de_DE.UTF-8 locale is installed, that the file still
# is glibc's order.
#   sh bench/german_order.sh QUORDEX
set -u
quordex=$1
here=$(cd "$(dirname "$0")" && pwd) || exit 1
order=$here/german_glibc_order.txt
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-german.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

awk '{ line[NR] = $0 } END { for (i = NR; i >= 1; i--) print line[i] }' "$order" > "$work/reversed.txt"
if "$quordex" "$here/german_glibc.ctl" "$work/reversed.txt" "$work" "$work/sorted.txt" \
    < /dev/null > "$work/console.txt" 2>&1; then
  cmp -s "$order" "$work/sorted.txt" || {
    fail "quordex's German order is not glibc's:"
    diff "$order" "$work/sorted.txt" | head -n 20
  }
else
  fail "quordex failed:"
  tail -n 5 "$work/console.txt"
fi

if [ "$(LC_ALL=de_DE.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then
  LC_ALL=de_DE.UTF-8 sort "$work/reversed.txt" > "$work/glibc.txt"
  cmp -s "$order" "$work/glibc.txt" || fail "$order is no longer LC_ALL=de_DE.UTF-8 sort's order"
else
  echo "no de_DE.UTF-8 locale (package locales-all): the order file is not checked against glibc"
fi

[ "$failures" = 0 ] && echo "german order: all checks passed"
[ "$failures" = 0 ]
