# Thin wrapper over the CMake presets.
PRESET ?= default

.PHONY: all build run test clean

all: build

build/CMakeCache.txt:
	cmake --preset $(PRESET)

build: build/CMakeCache.txt
	cmake --build --preset $(PRESET)

run: build
	./build/crform

test: build
	ctest --preset $(PRESET)

clean:
	rm -rf build
