# The front doors. Each target runs the set-up first (it skips what is done).
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# CI builds treat warnings as errors.
ifdef CI
CMAKE_FLAGS += -DTESSARA_WERROR=ON
endif

# Sanitizer and fuzz builds use the sources the set-up unpacked for the main build.
# They are built at -O1 with line tables only: their findings need file and
# line, not the last bit of speed, and they build much sooner that way.
DEPS = -DIMGUI_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/imgui -DARGON2_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/argon2 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"

.PHONY: all setup configure build run test bench fuzz fuzz-smoke asan tsan clean

all: build

setup:
	@sh scripts/setup $(BUILD)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	./$(BUILD)/tessara

# In CI the suite also runs under the sanitizers, and every fuzz target
# briefly on its corpus.
test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 300 -j2
ifdef CI
	@$(MAKE) --no-print-directory asan tsan fuzz-smoke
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
# (clang). The wipe tests bring their own free() and are left out.
asan: setup
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DTESSARA_SANITIZE=address,undefined $(DEPS) >/dev/null
	@cmake --build $(BUILD)-asan
	@cd $(BUILD)-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 600 -j2

# The job hand-off, the pages that run jobs and the clipboard layer's thread
# (under an X server of its own), under ThreadSanitizer (clang).
tsan: setup
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DTESSARA_SANITIZE=thread $(DEPS) >/dev/null
	@cmake --build $(BUILD)-tsan --target gui_tests x11_clipboard_tests
	@$(BUILD)-tsan/gui_tests --gtest_filter='Jobs.*:NewestJob.*:ToolsJobs.*:FileDialogs.*:*Page*.*:FingerprintTool.*:WorkPool.*'
	@sh tests/x11/with_xvfb.sh $(BUILD)-tsan/x11_clipboard_tests; status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

fuzz: setup
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DTESSARA_GUI=OFF -DTESSARA_FUZZ=ON $(DEPS) >/dev/null
	@cmake --build $(BUILD)-fuzz --target fuzzers
	@sh fuzz/run.sh $(BUILD)-fuzz

# Each fuzz target for a few seconds on its corpus.
fuzz-smoke:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-10}

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
