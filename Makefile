# Thin wrapper over the CMake presets. PRESET=asan or PRESET=tsan builds and
# tests under a sanitizer in its own build directory.
PRESET ?= default
BUILD_DIR_default := build
BUILD_DIR_asan := build-asan
BUILD_DIR_tsan := build-tsan
BUILD_DIR := $(BUILD_DIR_$(PRESET))

# Jobs for building, testing and linting: one per processor of the machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts the program (bin/) and its manual page (man/man1/).
PREFIX ?= /usr/local

# Seconds each fuzz target runs in `make fuzz`, and seconds one input may
# take before it counts as a finding (a run that never ends).
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 10

.PHONY: all build run test install fuzz lint clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake --preset $(PRESET)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build --preset $(PRESET) --parallel $(JOBS)

run: build
	./$(BUILD_DIR)/crform

test: build
	ctest --preset $(PRESET) --parallel $(JOBS)

# The program and crform(1); DESTDIR=... stages them for a package.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Each fuzz target runs on a scratch copy of its committed seed corpus, so
# new inputs it finds never change the committed one. Its log goes to
# build-fuzz/<name>.log; a finding prints the log's end and fails.
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz --parallel $(JOBS)
	@set -e; for target in build-fuzz/*_fuzzer; do \
	  name=$$(basename $$target _fuzzer); \
	  work=build-fuzz/corpus/$$name; mkdir -p $$work; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  if ! $$target -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -print_final_stats=1 \
	      $$work fuzz/corpus/$$name > build-fuzz/$$name.log 2>&1; then \
	    tail -n 60 build-fuzz/$$name.log; exit 1; fi; \
	  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' build-fuzz/$$name.log; \
	done

# The program's sources: formatting as .clang-format says, and the checks of
# .clang-tidy against the default build's compile commands (on the sources
# that build compiles: the check against libasound's header only where it is
# installed).
LINT_SOURCES = $(shell git ls-files 'app/*.cpp' 'console/*.cpp' 'platform/*.cpp' 'run/*.cpp' 'fuzz/*.cpp' main.cpp)
FORMAT_SOURCES = $(shell git ls-files '*.cpp' '*.hpp')

lint: build
	@clang-format --dry-run --Werror $(FORMAT_SOURCES)
	@for f in $(LINT_SOURCES); do grep -q "/$$f\"" build/compile_commands.json && echo $$f; done | \
	  xargs -P$(JOBS) -n4 clang-tidy -p build --quiet

# ---- Benchmarks: builds and runs every benchmark program of the build
# (crform_bench_* from bench/) and prints their figures. Never part of
# `make test`.
.PHONY: bench
bench: $(BUILD_DIR)/CMakeCache.txt
	@set -e; \
	targets=$$(cmake --build $(BUILD_DIR) --target help | \
	  sed -n 's/^\.\.\. \(crform_bench_[A-Za-z0-9_]*\)$$/\1/p'); \
	if [ -z "$$targets" ]; then echo "no benchmarks in $(BUILD_DIR) (CRFORM_BENCH off?)"; exit 1; fi; \
	cmake --build --preset $(PRESET) --parallel $(JOBS) --target crform $$targets -- --no-print-directory; \
	for target in $$targets; do \
	  echo "== $$target"; ./$(BUILD_DIR)/$$target; echo; \
	done
# ---- end of benchmarks

clean:
	rm -rf build build-asan build-tsan build-fuzz
