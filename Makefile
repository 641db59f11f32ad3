# The two everyday commands:
#   make run    install what is missing, build the optimised program and start it
#   make test   install what is missing, build under the sanitizers and run every test
#   make test-release  the same tests on a plain optimised build (build/release-tests)
#   make test-tsan  the tests of general/, the engine and the jobs under ThreadSanitizer
#   make install    the optimised build into $(DESTDIR)$(PREFIX) (PREFIX defaults to /usr/local)
#   make uninstall  removes what make install put there
#   make package    the Debian packages of the optimised build, in build/: quorel, libquorel0,
#                   libquorel-dev and gstreamer1.0-quorel
#   make test-fresh make run, make test and make package as an ordinary user with sudo on a fresh
#               minimal Debian root of the running release, made in build/test-fresh (needs root or
#               sudo; downloaded packages are kept in root's ~/.cache/quorel-test-fresh)
#   make bench  the optimised build against flac on a generated corpus, then the microbenchmarks
#   make bench-ui  the program's responsiveness (idle passes, drop to "Finished" beside csf,
#               idle CPU, first paint) on the corpus's large and medium speech files, and 1,000 small
#               generated files dropped at once
#   make bench-real  sizes on real sounds from Debian packages: csf beside gzip, xz and flac
#   make format     every tracked C++ file into the style of .clang-format; make format-check
#                   only says which files differ (CI runs it)
# Optimised build: build/ (executables in build/bin/). Sanitizer build: build/asan/.
# ThreadSanitizer build: build/tsan/.

JOBS    ?= $(shell nproc)
GEN     := -G Ninja
RELEASE := build
ASAN    := build/asan
RELTEST := build/release-tests

.PHONY: all deps test test-release run release asan bench clean fuzz fuzz-build fuzz-long install uninstall package test-fresh

all: release

deps:
	@scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOREL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

test: asan
	@ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Any report of ThreadSanitizer fails its test.
TSAN := build/tsan

.PHONY: test-tsan
test-tsan: deps
	@cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOREL_TSAN=ON >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS)

# Timing, memory reuse and optimisation differ from the sanitizer build: a test that passes
# only there is caught here.
test-release: deps
	@cmake -S . -B $(RELTEST) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=ON -DQUOREL_SANITIZE=OFF >/dev/null
	@cmake --build $(RELTEST) -j $(JOBS)
	@ctest --test-dir $(RELTEST) --output-on-failure -j $(JOBS)

run: release
	@scripts/run-quorel $(RELEASE)/bin

# Installing (scripts/install-tree). After an install to the running system (no DESTDIR), the
# desktop entry, MIME and icon databases are brought up to date when their tools are there, as a
# package's triggers do. make uninstall takes the same PREFIX and DESTDIR, and builds nothing: it
# removes what an install of the build tree as it stands puts there, and the folders that the
# installs created once they are empty.
PREFIX  ?= /usr/local
DESTDIR ?=

install: release
	@DESTDIR="$(DESTDIR)" scripts/install-tree install $(RELEASE) "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" scripts/install-tree uninstall $(RELEASE) "$(PREFIX)"

package: release
	@cd $(RELEASE) && cpack -G DEB
	@ls $(RELEASE)/*.deb

# Builds from a clean clone of HEAD in its own root, so it needs no build here.
test-fresh:
	@scripts/test-fresh

CORPUS := build/bench-corpus
ROUNDS ?= 5

bench:
	@scripts/install-deps --bench
	@cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=OFF -DQUOREL_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@bench/make-corpus $(CORPUS) >/dev/null
	@bench/run-bench $(RELEASE)/bin/csf $(CORPUS) $(ROUNDS)
	@if [ -x $(RELEASE)/bin/quorel_microbench ]; then $(RELEASE)/bin/quorel_microbench; fi

UI_ROUNDS ?= 3

.PHONY: bench-ui
bench-ui:
	@scripts/install-deps --bench
	@cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=OFF -DQUOREL_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target quorel csf quorel_responsiveness
	@bench/make-corpus $(CORPUS) >/dev/null
	@$(RELEASE)/bin/quorel_responsiveness --rounds $(UI_ROUNDS) --work $(RELEASE)/bench-ui --many 1000 \
	  $(CORPUS)/large-speech-11025.wav $(CORPUS)/speech-22050.wav

# The packages are fetched with apt-get download into build/bench-real (kept for the next run).
.PHONY: bench-real
bench-real:
	@scripts/install-deps --bench
	@cmake -S . -B $(RELEASE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOREL_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target csf
	@bench/bench-real $(RELEASE)/bin/csf $(RELEASE)/bench-real

# Fuzzing: libFuzzer harnesses built with clang and the sanitizers in build/fuzz (see fuzz/).
#   make fuzz       the regression files through the instrumented harnesses, then each harness
#                   for FUZZ_SECONDS (CI's bounded run)
#   make fuzz-long  all harnesses side by side, each for FUZZ_LONG_SECONDS with FUZZ_WORKERS
#                   processes, with figures
FUZZ              := build/fuzz
FUZZ_SECONDS      ?= 60
FUZZ_LONG_SECONDS ?= 1200
FUZZ_WORKERS      ?= 4

fuzz-build: deps
	@cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DQUOREL_FUZZ=ON \
	  -DQUOREL_SANITIZE=ON -DQUOREL_TESTS=OFF -DQUOREL_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target quorel_fuzz

fuzz: fuzz-build
	@ctest --test-dir $(FUZZ)/fuzz --output-on-failure -j $(JOBS)

fuzz-long: fuzz-build
	@fuzz/run-fuzz $(FUZZ) $(FUZZ_LONG_SECONDS) $(FUZZ_WORKERS)

# The tracked C++ files (git ls-files), so that build trees and scratch files are left alone.
CXX_SOURCES = git ls-files -z '*.cpp' '*.h' '*.c'

.PHONY: format format-check
format: deps
	@$(CXX_SOURCES) | xargs -0 clang-format -i

format-check: deps
	@$(CXX_SOURCES) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build
