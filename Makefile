# Front end over the CMake presets. `make check` is what CI runs.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(JOBS)
export CTEST_PARALLEL_LEVEL ?= $(JOBS)

.PHONY: all build test check sanitize demo bench fuzz install package clean format tables

all: build

build:
	cmake --preset release
	cmake --build --preset release

test: build
	ctest --preset release

# Every test in the optimised build, then again under ASan and UBSan.
check:
	cmake --workflow --preset release
	cmake --workflow --preset dev

sanitize:
	cmake --workflow --preset dev

demo: build
	scripts/demo

bench:
	cmake --preset bench
	cmake --build --preset bench

fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz

install: build
	cmake --install build/release

# The Debian package of the release build: build/quenby_VERSION_amd64.deb.
package:
	cmake --workflow --preset package

# Regenerates every generated table of src/ from data/; fails when a committed table differed.
tables:
	python3 tools/gen_tables.py

# Rewrites the tracked C++ files as .clang-format asks; make check fails on any that differ.
format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf build
