#!/bin/sh
# Compiles the bundled collating sequence and reports; later the demo sorts with it.
build=${1:-build}
echo "(the demo is not built yet)"
