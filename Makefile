# Thin front end over the CMake presets. `make run` and `make test` install what is missing.
PRESET ?= ci
BUILD  := build/$(PRESET)

export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test asan bench package format clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@bash scripts/run.sh $(BUILD)

# Every test twice: the chosen build, then under the sanitizers.
test: deps
	cmake --workflow --preset $(PRESET)
	cmake --workflow --preset asan

asan: deps
	cmake --workflow --preset asan

bench: build
	@bash bench/run.sh $(BUILD)

# A .deb (with its shared-library dependencies) and a .tar.gz in build/packages.
package: build
	cd $(BUILD) && cpack -B $(CURDIR)/build/packages

format:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

clean:
	rm -rf build
