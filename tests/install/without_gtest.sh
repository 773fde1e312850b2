#!/bin/sh
# Configures and builds a fresh tree as if GoogleTest were not installed: configuring
# says so in one line, the three programs build and the demo runs, and the test run
# fails with what to install instead of passing with nothing tested.
#   usage: sh tests/install/without_gtest.sh CMAKE CTEST SOURCE_DIR GENERATOR CXX
set -eu

cmake=$1
ctest=$2
source=$3
generator=$4
cxx=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quordex-nogtest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
build=$scratch/build
jobs=$(nproc 2>/dev/null || echo 2)

if ! "$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  echo "without_gtest: configuring without GoogleTest failed"
  exit 1
fi
if ! grep -q "^GoogleTest not found: the tests are not built (install libgtest-dev)$" \
     "$scratch/configure.log"; then
  cat "$scratch/configure.log"
  echo "without_gtest: configuring did not say that the tests are not built"
  exit 1
fi
if ! "$cmake" --build "$build" --parallel "$jobs" --target quordex precalc tblmaker \
     > "$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "without_gtest: the programs do not build without GoogleTest"
  exit 1
fi
if ! sh "$source/examples/demo.sh" "$build" > "$scratch/demo.log" 2>&1; then
  cat "$scratch/demo.log"
  echo "without_gtest: the demo failed on the build without GoogleTest"
  exit 1
fi
if (cd "$build" && "$ctest" -R googletest_missing --output-on-failure) > "$scratch/ctest.log" 2>&1; then
  cat "$scratch/ctest.log"
  echo "without_gtest: the test run passed although no test was built"
  exit 1
fi
if ! grep -q "apt-get install libgtest-dev" "$scratch/ctest.log"; then
  cat "$scratch/ctest.log"
  echo "without_gtest: the failed test run does not say what to install"
  exit 1
fi
