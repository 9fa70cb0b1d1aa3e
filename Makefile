# make run     installs what is missing, builds, starts the desktop program on the sample capture
#              (without a display: says so and runs tarvik-decode on it instead)
# make test    checks the format of every C++ file (scripts/check-format.sh), installs what is
#              missing, builds (the benchmarks too), runs clang-tidy over every source
#              (scripts/run-clang-tidy.sh), runs every test (and the core tests again under
#              AddressSanitizer and UndefinedBehaviorSanitizer)
# make bench   builds and runs the benchmarks
# make package installs what is missing, builds the programs alone (Release, no tests) and makes
#              the Debian packages build-package/tarvik-decode_<version>_<arch>.deb and
#              build-package/tarvik-telemetry-decoder_<version>_<arch>.deb
# make tidy    builds, then runs clang-tidy over every source (as make test does)
#
# The builds are the presets of CMakePresets.json: ci in build/ (the program, the tests and the
# benchmarks, so that make run, make test and make bench share one configuration), asan in
# build-asan/, package in build-package/.
BUILD      := build
ASAN_BUILD := build-asan
PACKAGE_BUILD := build-package
JOBS       ?= $(shell nproc)
# ccache, when it is there, makes the second build of a file nearly free.
LAUNCHER   := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure build run test format-check test-main test-asan bench package tidy clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset ci $(LAUNCHER) >/dev/null

build: configure
	@cmake --build --preset ci -j$(JOBS)

run: build
	@scripts/run-program.sh $(BUILD) samples/*.kss

test: format-check test-main test-asan

# Every C++ file of the tree as clang-format (.clang-format) writes it; a few seconds.
format-check:
	@scripts/check-format.sh

# clang-tidy reads the compile commands of build/ and the moc files the build made.
test-main: build
	@scripts/run-clang-tidy.sh $(BUILD)
	@ctest --preset ci -j$(JOBS)

# The core and the command-line tool again, without the window, under the sanitizers: memory
# faults on odd captures fail the run, and a stray Qt Widgets dependency fails to link.
test-asan: deps
	@cmake --preset asan -DTARVIK_BUILD_GUI=OFF $(LAUNCHER) >/dev/null
	@cmake --build --preset asan -j$(JOBS)
	@ctest --preset asan -j$(JOBS)

bench: build
	@$(BUILD)/bench/tarvik-bench --benchmark_counters_tabular=true
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-chart-bench
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-window-bench
	@bench/peak-memory.sh $(BUILD)
	@bench/batch-ratio.sh $(BUILD)
	@$(BUILD)/bench/tarvik-live-bench
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-live-window-bench
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-live-flood-bench --log hidden
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-live-flood-bench --log shown
	@bench/archive-bench.sh $(BUILD)

package: deps
	@cmake --preset package $(LAUNCHER) >/dev/null
	@cmake --build --preset package -j$(JOBS)
	@cpack --preset package

tidy: build
	@scripts/run-clang-tidy.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PACKAGE_BUILD) build-dev
