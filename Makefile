# The two set-up commands of the README, plus a few conveniences.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Tests mostly wait on real time (audio clocks, the window's processes, browsers), so twice as
# many run side by side as the build has jobs; CTest still counts the processors each declares.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

# Extra cache entries for a configure step, e.g. -DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
CMAKE_ARGS ?=
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

.PHONY: run test deps configure build benchmarks bench fuzz sanitize clean screenshots

deps:
	@scripts/deps

# Configures the tree again, whether configured or not.
configure: deps
	@$(CONFIGURE)

# Only an unconfigured tree is configured here: Ninja configures again by itself when a
# CMakeLists.txt changed, and configuring on every make would only cost time.
$(BUILD)/build.ninja: | deps
	@$(CONFIGURE)

# A line before a build that takes minutes: a tree without the program, or without the tests
# (one test program stands for them), is far from built.
PROGRAM = $(BUILD)/src/korvane
A_TEST = $(BUILD)/tests/role/role_test

build: deps $(BUILD)/build.ninja
	@test -e $(A_TEST) || if test -e $(PROGRAM); then \
	  echo "Building the test programs: the first time takes about 4 minutes on 8 cores."; else \
	  echo "Building korvane and every test program: a first build takes about 8 minutes on 8 cores."; fi
	@cmake --build $(BUILD) -j $(JOBS)

# Builds only what it runs: the `programs` target of CMakeLists.txt.
run: deps $(BUILD)/build.ninja
	@test -e $(PROGRAM) || \
	  echo "Building korvane and korvane-first-run, no tests: a first build takes about 4 minutes on 8 cores."
	@cmake --build $(BUILD) -j $(JOBS) --target programs
	@scripts/run $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The window tests' screenshots, written into $(BUILD)/screenshots.
screenshots: build
	@cmake --build $(BUILD) --target screenshots

# Builds the benchmarks without running them.
benchmarks: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

bench: benchmarks
	@scripts/bench $(BUILD)

# Every library is instrumented along with the fuzz programs (KORVANE_FUZZ in CMakeLists.txt);
# each target runs FUZZ_SECONDS.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DKORVANE_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_BUILD)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then ThreadSanitizer.
sanitize: deps
	@scripts/sanitize address $(JOBS)
	@scripts/sanitize thread $(JOBS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-sanitize-*
