# Thin front end over the CMake presets. `make run` and `make test` install what is missing.
PRESET ?= ci
BUILD  := build/$(PRESET)

export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_SECONDS ?= 60
# True when clang can link a libFuzzer target here (the smoke run in `make test` needs it).
HAVE_LIBFUZZER = echo 'int LLVMFuzzerTestOneInput(const char *d, unsigned long n) { return 0; }' \
  | clang -fsanitize=fuzzer -x c - -o /dev/null >/dev/null 2>&1

.PHONY: all deps build run test asan fuzz bench package format clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@bash scripts/run.sh $(BUILD)

# Every test twice: the chosen build, then under the sanitizers; then a few seconds of each
# fuzz target where clang's fuzzer runtime is present.
test: deps
	cmake --workflow --preset $(PRESET)
	cmake --workflow --preset asan
	@if $(HAVE_LIBFUZZER); then $(MAKE) --no-print-directory fuzz FUZZ_SECONDS=5; \
	else echo "fuzz smoke skipped: no clang fuzzer runtime"; fi

# Each fuzz target for FUZZ_SECONDS, from its seed corpus (new inputs in build/fuzz/corpus).
fuzz:
	@bash scripts/deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash tests/fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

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
