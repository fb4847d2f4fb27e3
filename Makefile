# Thin wrapper over the CMake presets. PRESET=asan or PRESET=tsan builds and
# tests under a sanitizer in its own build directory.
PRESET ?= default
BUILD_DIR_default := build
BUILD_DIR_asan := build-asan
BUILD_DIR_tsan := build-tsan
BUILD_DIR := $(BUILD_DIR_$(PRESET))

.PHONY: all build run test clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake --preset $(PRESET)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build --preset $(PRESET)

run: build
	./$(BUILD_DIR)/crform

test: build
	ctest --preset $(PRESET)

clean:
	rm -rf build build-asan build-tsan
