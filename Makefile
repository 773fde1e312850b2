# Quick start: `make demo` and `make test`.
BUILD ?= build
CHECK_BUILD ?= build-check
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# The tests that run threads, run again under ThreadSanitizer by make check.
TSAN_TESTS ?= ThreadsDifferential|FarRecords|LineEndRule|TaskPool|Passes|PassWriters|PassLoop|Merge|SortProperty|Simulation|ChunkedPasses|ChunkedSort|InputImage|SafeSort|SafeMerge|StreamOutput|SortOrders
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test check demo bench bench-large bench-huge install clean

all: build

build:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check:
	cmake -S . -B $(CHECK_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQDX_SANITIZE=ON
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQDX_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'
	@sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	@sh examples/demo.sh $(BUILD)

bench: build
	@sh bench/run.sh $(BUILD)

# 10,000,000 records (about 500 MB in the temporary directory, removed afterwards).
bench-large: build
	@sh bench/run_large.sh $(BUILD)

# 1.1, 2.5 and 5 GiB, one at a time (up to about 27 GB in the temporary directory, removed
# after each size).
bench-huge: build
	@sh bench/run_huge.sh $(BUILD)

# The programs in $(DESTDIR)$(PREFIX)/bin, their manual pages in share/man/man1, the
# manual and the examples in share/doc/quordex.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(CHECK_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
