# Two commands set up and run everything on a fresh Debian 12 machine:
#   make play   install what is missing, build the programs it runs, run the main job
#   make test   install what is missing, build the tests, run the whole test suite
# Each command builds only what it runs: `make build` the programs and
# libraries, `make test` also the tests, `make bench` the benchmarks (in
# build-rel/).
BUILD        ?= build
JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PLAY_ARGS    ?=
# What `ferrox play` starts: the client, the three services, the query tool.
PLAY_TARGETS := ferrox ferrox-account-server ferrox-words ferrox-acct ferrox-room-server

# A fresh clone elsewhere on this machine reuses the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps configure build build-tests build-play test play fuzz bench asan-test clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROX_BENCH=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

build-tests: configure
	@cmake --build $(BUILD) -j $(JOBS) --target all tests

build-play: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(PLAY_TARGETS)

# The account server's suite runs against SQLite and, in a throwaway cluster
# of its own (scripts/with-postgres), against PostgreSQL.
test: build-tests
	@scripts/with-postgres ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

play: build-play
	@$(BUILD)/bin/ferrox play $(PLAY_ARGS)

# Benchmarks need the reference peers too (nginx, wrk, Hyperscan). Their Release
# build has its own folder so that the test build is not rebuilt afterwards.
bench:
	@scripts/install-deps --bench
	@cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DFERROX_BENCH=ON >/dev/null
	@cmake --build build-rel -j $(JOBS)
	@echo "benchmarks are in build-rel/bench/; see README.md"

# libFuzzer targets, each run for FUZZ_SECONDS; fails on a crash or sanitizer report.
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DFERROX_FUZZ=ON -DFERROX_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz-all
	@scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DFERROX_SANITIZE=ON -DFERROX_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target all tests
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/with-postgres ctest --test-dir build-asan --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-rel build-fuzz build-asan
