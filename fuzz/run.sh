#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
build=${1:-build-fuzz}
seconds=${2:-60}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; the fuzz targets were not run."
  exit 0
fi
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}\n' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  rm -rf "$probe"
  echo "fuzz: this clang cannot build libFuzzer targets (its runtime package is missing); the fuzz targets were not run."
  exit 0
fi
rm -rf "$probe"
set -e
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# Configured every time: a configure that failed earlier must not be taken for a build.
CXX=clang++ cmake $generator -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDX_FUZZ=ON -DQDX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
targets=$(ls "$build"/fuzz/fuzz_* 2>/dev/null || true)
if [ -z "$targets" ]; then
  echo "fuzz: no fuzz targets are built yet."
  exit 0
fi
for target in $targets; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "fuzz: running $name for $seconds seconds"
  if [ -d "$seeds" ]; then
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" "$seeds" 2>"$build/$name.log" || { tail -n 40 "$build/$name.log"; exit 1; }
  else
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" 2>"$build/$name.log" || { tail -n 40 "$build/$name.log"; exit 1; }
  fi
  tail -n 1 "$build/$name.log"
done
