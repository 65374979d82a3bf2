# Front door of the build: CMake does the work, these targets are the short names.
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
# Warnings are errors in the builds made here (make check, make test, CI);
# make WERROR=OFF ... builds without.
WERROR ?= ON
# $(call configure,ON) when the tests are wanted (they then need GoogleTest),
# $(call configure,OFF) for the programs alone (the tests are built beside them
# only where GoogleTest is found).
configure = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYSTEAD_WERROR=$(WERROR) -DKEYSTEAD_REQUIRE_TESTS=$(1) >/dev/null

.PHONY: all build programs run test check test-sanitize fuzz fuzz-check bench bench-tools format install uninstall package clean

all: build

# Everything: the program, its tools, the standard mask and the tests.
build:
	$(call configure,ON)
	cmake --build $(BUILD) -j $(JOBS)

# The program, its tools and the standard mask, without the tests.
programs:
	$(call configure,OFF)
	cmake --build $(BUILD) -j $(JOBS) --target programs

# Starts the program in run/, a working folder that holds the standard mask.
run: programs
	mkdir -p run
	test -f run/REAL.MSK || cp $(BUILD)/REAL.MSK run/REAL.MSK
	cd run && $(abspath $(BUILD))/keystead

# Every test: the normal build, the sanitizer build, and a replay of the fuzz corpora.
test: check test-sanitize fuzz-check

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEYSTEAD_SANITIZE=ON -DKEYSTEAD_WERROR=$(WERROR) -DKEYSTEAD_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -E '^e2e_'

fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEYSTEAD_FUZZ=ON -DKEYSTEAD_WERROR=$(WERROR) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Replays every corpus and runs each target briefly.
fuzz-check: fuzz
	bash fuzz/run_all.sh $(FUZZ_BUILD) 10

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKEYSTEAD_BENCH=ON -DKEYSTEAD_WERROR=$(WERROR) >/dev/null
	cmake --build build-bench -j $(JOBS)

# The listing file tool against the sqlite3 shell: import, export, check.
bench-tools: bench
	bash bench/tools_bench.sh build-bench $(or $(LISTINGS),30000)

# Lays out every C++ file by .clang-format, in place.
CLANG_FORMAT ?= clang-format
format:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "format: $(CLANG_FORMAT) is not installed (Debian: clang-format)" >&2; exit 1; }
	find src tests tools fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r $(CLANG_FORMAT) -i

# Installs the program, its tools, the standard mask and the manual pages
# under PREFIX (DESTDIR is honoured for staged installs), the programs
# stripped of their debugging information. CMake lists every file it
# installed in $(BUILD)/install_manifest.txt.
PREFIX ?= /usr/local
install: programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Removes what the last install from $(BUILD) put in place, by its manifest
# (the same DESTDIR as for the install), and the folder of the standard mask
# when nothing else is left in it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "uninstall: no install_manifest.txt in $(BUILD): nothing was installed from it" >&2; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rm -fv
	sed -n 's|^\(.*/share/keystead\)/REAL.MSK$$|$(DESTDIR)\1|p' $(BUILD)/install_manifest.txt | xargs -r -d '\n' rmdir --ignore-fail-on-non-empty

# The Debian package keystead_VERSION_ARCH.deb, into this folder: the
# programs alone, without the tests, in a build of their own, staged under
# /usr and packed by CPack (which needs dpkg-dev for the dependencies).
PACKAGE_BUILD ?= build-package
package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYSTEAD_WERROR=$(WERROR) -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target programs
	cd $(PACKAGE_BUILD) && rm -f keystead_*.deb && cpack -G DEB >/dev/null
	cp $(PACKAGE_BUILD)/keystead_*.deb .
	@ls keystead_*.deb

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) build-bench keystead_*.deb
