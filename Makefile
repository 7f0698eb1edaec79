# SPDX-License-Identifier: MIT
# Thin front end over the CMake presets. Each target installs the Debian packages it needs
# (scripts/deps.sh) before it builds.
PRESET ?= ci
BUILD  := build/$(PRESET)

export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

FUZZ_SECONDS ?= 60

.PHONY: all build run test test-native asan fuzz bench package format format-check clean

all: build

# The deliverables alone (Quarnel, needscan, the libraries, manual pages, icons; no tests), in
# build/run, with only the packages they build with.
build:
	@bash scripts/deps.sh build
	cmake --preset run
	cmake --build --preset run

# Quarnel from the build of the deliverables; without a display on a desktop of its own.
run:
	@bash scripts/deps.sh run
	@mkdir -p build
	@{ cmake --preset run && cmake --build --preset run; } >build/run.log 2>&1 \
	  || { tail -30 build/run.log; exit 1; }
	@bash scripts/run.sh build/run

# Every test: the PRESET build, the sanitizer build, a few seconds of each fuzz target, then
# the platforms: clang, i686, every other architecture Debian releases (cross-built, the tests
# under qemu-user), Quarnel on Wayland, its accessible tree. Stages run side by side where the
# machine has the cores (scripts/test.sh).
CROSS = aarch64 armel armhf s390x ppc64el riscv64
test:
	@bash scripts/deps.sh test
	@QX_NATIVE_PRESET=$(PRESET) bash scripts/test.sh $(PRESET) asan fuzz clang i686 $(CROSS) wayland a11y

# The PRESET build's tests alone, for a quick loop.
test-native:
	@bash scripts/deps.sh test
	@QX_NATIVE_PRESET=$(PRESET) bash scripts/test.sh $(PRESET)

asan:
	@bash scripts/deps.sh test
	@bash scripts/test.sh asan

# Each fuzz target for FUZZ_SECONDS, from its seed corpus (new inputs in build/fuzz/corpus).
fuzz:
	@bash scripts/deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash tests/fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# The benchmarks, built with the tests of PRESET.
bench:
	@bash scripts/deps.sh bench
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)
	@bash bench/run.sh $(BUILD)

# The Debian packages, built by the distribution's own tools (debian/: debhelper, the
# distribution's flags, all hardening) from a copy of the last commit in build/package/quarnel.
# dpkg-buildpackage writes them beside the copy, in build/package; they are collected in
# build/packages. Nothing is written outside build/. The copy's files take the time of the copy
# (tar -m), which dpkg-deb lowers to the changelog's date: the packages do not depend on when
# the commit was made.
package:
	@bash scripts/deps.sh package
	@git diff --quiet HEAD -- 2>/dev/null || echo "package: uncommitted changes are not packaged (HEAD is)"
	rm -rf build/package build/packages
	mkdir -p build/package/quarnel build/packages
	git archive --format=tar HEAD | tar -x -m -C build/package/quarnel
	cd build/package/quarnel && dpkg-buildpackage -us -uc -b -J
	cp build/package/*.deb build/package/*.buildinfo build/package/*.changes build/packages/
	@ls build/packages

# format rewrites the sources in the project's style; format-check only reports (as the
# format test of make test does).
FORMATTED = $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')
format:
	@bash scripts/deps.sh format
	clang-format -i $(FORMATTED)

format-check:
	@bash scripts/deps.sh format
	clang-format --dry-run --Werror $(FORMATTED)

clean:
	rm -rf build
