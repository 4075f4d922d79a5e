# `make run` and `make test` install what is missing, build, and run the program or every test.
BUILD ?= build
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test bench package format clean

all: build

deps:
	@scripts/install-deps

# A new build folder uses Ninja when it is installed: it compiles a target's files while the
# libraries it links are still being built, where Make waits for each library in turn. A folder
# configured earlier keeps its generator.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/src/quorvane $(ARGS)

# The benchmarks are built (not run) with the tests, so that one that no longer compiles fails.
test: build
	@cmake --build $(BUILD) -j$(JOBS) --target benches
	ctest --test-dir $(BUILD) --output-on-failure -j$(TEST_JOBS) --timeout 900

bench: build
	@cmake --build $(BUILD) -j$(JOBS) --target benches
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && [ -f "$$b" ] || continue; echo "== $$b"; $$b; done
	@echo "== bench/ui_lists.mjs"; node bench/ui_lists.mjs $(BUILD)/src/quorvane

# The Debian package quorvane_<version>_<arch>.deb of this build, in the build folder: only the
# files it installs are built, none of the test programs.
package: configure
	@cmake --build $(BUILD) -j$(JOBS) --target program_files
	@scripts/make-deb $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
