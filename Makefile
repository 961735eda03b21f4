# The front doors. Each target runs the set-up first (it skips what is done).
BUILD ?= build
CMAKE_FLAGS ?=
# CI builds treat warnings as errors.
ifdef CI
CMAKE_FLAGS += -DTESSARA_WERROR=ON
endif

# Sanitizer and fuzz builds use the sources the set-up unpacked for the main build.
DEPS = -DIMGUI_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/imgui -DARGON2_SOURCE_DIR=$(CURDIR)/$(BUILD)/_deps/argon2

.PHONY: all setup configure build run test bench fuzz tsan clean

all: build

setup:
	@sh scripts/setup $(BUILD)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	./$(BUILD)/tessara

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 300 -j2

bench: build
	@cmake --build $(BUILD) --target benchmarks
	@sh bench/run.sh $(BUILD)

# Sanitizer builds of the engine and the shell's thread hand-off.
tsan: setup
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DTESSARA_SANITIZE=thread $(DEPS) >/dev/null
	@cmake --build $(BUILD)-tsan --target gui_tests
	@$(BUILD)-tsan/gui_tests --gtest_filter='Jobs.*:KeysPage.Rsa*'

fuzz: setup
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_COMPILER=clang -DTESSARA_GUI=OFF -DTESSARA_FUZZ=ON $(DEPS) >/dev/null
	@cmake --build $(BUILD)-fuzz --target fuzzers
	@sh fuzz/run.sh $(BUILD)-fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-fuzz
