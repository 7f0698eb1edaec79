# Thin front end over the CMake presets. `make run` and `make test` install what is missing.
PRESET ?= ci
BUILD  := build/$(PRESET)

export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test asan bench format clean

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

format:
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

clean:
	rm -rf build
