#!/bin/sh
# Renders each manual page as man would and fails on any warning of the formatter.
# Without man and groff (neither is needed to build) the test is skipped: exit 77.
#   usage: sh tests/install/manual_pages.sh PAGE...
set -u

have_man=false
have_groff=false
command -v man >/dev/null 2>&1 && have_man=true
command -v groff >/dev/null 2>&1 && have_groff=true
if ! $have_man && ! $have_groff; then
  echo "manual_pages: skipped: neither man nor groff is installed (Debian: groff-base man-db)"
  exit 77
fi

status=0
for page in "$@"; do
  if [ ! -f "$page" ]; then
    echo "manual_pages: $page is missing"
    status=1
    continue
  fi
  if $have_groff; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "manual_pages: groff -man -ww warns about $page:"
      echo "$warnings"
      status=1
    fi
  fi
  if $have_man; then
    # man writes the page to standard output and the formatter's warnings to error.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "manual_pages: man --warnings warns about $page:"
      echo "$warnings"
      status=1
    fi
  fi
done
exit $status
