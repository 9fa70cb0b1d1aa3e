# make run   installs what is missing, builds, starts the desktop program
# make test  installs what is missing, builds, runs every test (and the core tests again under
#            AddressSanitizer and UndefinedBehaviorSanitizer)
# make bench builds and runs the benchmarks
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build run test test-main test-asan bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -x $(BUILD)/app/tarvik-telemetry-decoder ]; then \
	  $(BUILD)/app/tarvik-telemetry-decoder; \
	else \
	  $(BUILD)/cli/tarvik-decode samples/*.kss; \
	fi

test: test-main test-asan

test-main: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# The core and the command-line tool again, without the window, under the sanitizers: memory
# faults on odd captures fail the run, and a stray Qt Widgets dependency fails to link.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON \
	  -DTARVIK_BUILD_GUI=OFF -DTARVIK_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	@$(BUILD)/bench/tarvik-bench --benchmark_counters_tabular=true
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-chart-bench
	@QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="default.warning=false" $(BUILD)/bench/tarvik-window-bench
	@bench/peak-memory.sh $(BUILD)
	@bench/batch-ratio.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
