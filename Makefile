# The front doors. Each target runs the set-up first (it skips what is done).
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# CI builds treat warnings as errors.
ifdef CI
CMAKE_FLAGS += -DTESSARA_WERROR=ON
endif

# The sanitizer builds (clang) use the sources the set-up unpacked for the
# main build, and the same flags (-Werror in CI). They are built at -O1 with
# line tables only: their findings need file and line, not the last bit of
# speed, and they build much sooner that way.
DEPS = -DIMGUI_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/imgui -DARGON2_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/argon2 \
  -DTESSARA_AGE_TESTKIT_DIR=$(CURDIR)/$(BUILD)/_deps/cctv-age/testdata \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" $(CMAKE_FLAGS)
CLANG = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang $(DEPS)
ASAN = $(CLANG) -DTESSARA_SANITIZE=address,undefined -DTESSARA_FUZZ=ON

.PHONY: all setup configure build run test bench fuzz fuzz-smoke asan asan-build tsan tsan-build clean

all: build

setup:
	@sh scripts/setup $(BUILD)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	./$(BUILD)/tessara

# In CI the suite runs in three builds, side by side where they can:
# everything under ASan and UBSan, the threads under TSan, each fuzz target
# briefly on its corpus (in the ASan tree), and in the main build only what
# those leave out (tests/ci/suite.sh).
test: build
ifdef CI
	@sh tests/ci/suite.sh $(BUILD)
else
	@cd $(BUILD) && ctest --output-on-failure --timeout 300 -j2 --output-junit $(CURDIR)/$(BUILD)/Testing/junit.xml; \
	  status=$$?; python3 $(CURDIR)/tests/common/skipped_vectors.py . Testing/junit.xml; exit $$status
endif

# The programs, menu entry, icon, metadata, manual pages and completions under
# PREFIX (DESTDIR stages them elsewhere).
.PHONY: install
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package, tessara_VERSION_ARCH.deb in the build folder.
.PHONY: package
package: build
	@cd $(BUILD) && cpack --config CPackConfig.cmake >/dev/null
	@ls $(BUILD)/tessara_*.deb

bench: build
	@cmake --build $(BUILD) --target benchmarks
	@sh bench/run.sh $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), and the fuzz targets in the same tree. The wipe tests bring their
# own free() and are left out. ASAN_CTEST: more ctest options (CI writes
# what ran to a file with them).
asan-build: setup
	@cmake -S . -B $(BUILD)-asan $(ASAN) >/dev/null
	@cmake --build $(BUILD)-asan

asan: asan-build
	@cd $(BUILD)-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 600 -j2 $(ASAN_CTEST)

# The job hand-off, the pages that run jobs and the clipboard layer's thread
# (under an X server of its own), under ThreadSanitizer (clang).
tsan-build: setup
	@cmake -S . -B $(BUILD)-tsan $(CLANG) -DTESSARA_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan --target gui_tests x11_clipboard_tests

tsan: tsan-build
	@$(BUILD)-tsan/gui_tests --gtest_filter='Jobs.*:NewestJob.*:ToolsJobs.*:FileDialogs.*:*Page*.*:FingerprintTool.*:WorkPool.*'
	@sh tests/x11/with_xvfb.sh $(BUILD)-tsan/x11_clipboard_tests; status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

# Every fuzz target on its corpus (the ASan tree's targets; the corpora grow
# in its corpus/ folder).
fuzz: setup
	@cmake -S . -B $(BUILD)-asan $(ASAN) >/dev/null
	@cmake --build $(BUILD)-asan --target fuzzers
	@TESS=$${TESS:-$(CURDIR)/$(BUILD)/tess} sh fuzz/run.sh $(BUILD)-asan

# Each fuzz target for a few seconds on its corpus.
fuzz-smoke:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-10}

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
