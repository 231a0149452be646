# The front door: make deps | build | test | demo | win32 | win32-test | win32-dist | asan | fuzz | bench
PRESET  ?= linux-i386
BIN      = build/$(PRESET)/bin

.PHONY: all deps build test demo win32 win32-test win32-dist asan fuzz bench format format-check clean

all: build

deps:
	@tools/deps.sh

# Configures a preset once; Ninja re-runs CMake by itself when a build file changes.
build/%/build.ninja: | deps
	cmake --preset $*

build: deps build/$(PRESET)/build.ninja
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

demo: build
	tools/demo.sh $(BIN)

win32: deps build/win32/build.ninja
	cmake --build --preset win32
	tools/check-win32-exports.sh build/win32/bin

# The Windows build's suites under Wine, headless, with its prefix in build/win32/wine; one of them compares
# the Windows build's exports with the Linux build's.
win32-test: win32 build
	ctest --preset win32

# The zip a Windows user unpacks and runs, checked unpacked: imports, a conversion under Wine, and the
# default store lasting into the next process.
win32-dist: win32
	tools/win32-dist.sh build/win32 build/kqjrnl-win32.zip

asan: deps build/asan/build.ninja
	cmake --build --preset asan
	ASAN_OPTIONS=detect_leaks=1 ctest --preset asan

# Every fuzz target (clang-14, libFuzzer, ASan, UBSan) for FUZZ_SECONDS each, all at once.
FUZZ_SECONDS ?= 60
fuzz: deps build/fuzz/build.ninja
	cmake --build --preset fuzz --target fuzz_targets
	tools/fuzz.sh build/fuzz/bin $(FUZZ_SECONDS)

# Every benchmark program of bench/, built optimised (the linux-i386 preset), one after the other.
bench: build
	@for b in $(BIN)/bench_*; do echo "== $$b"; $$b || exit 1; done

format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
