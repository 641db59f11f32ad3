# The two everyday commands:
#   make run    install what is missing, build the optimised program and start it
#   make test   install what is missing, build under the sanitizers and run every test
#   make bench  the optimised build against flac on a generated corpus, then the microbenchmarks
#   make bench-ui  the program's responsiveness (idle passes, drop to "Finished" beside csf,
#               idle CPU, first paint) on the corpus's large and medium speech files
#   make bench-real  sizes on real sounds from Debian packages: csf beside gzip, xz and flac
# Optimised build: build/ (executables in build/bin/). Sanitizer build: build/asan/.

JOBS    ?= $(shell nproc)
GEN     := -G Ninja
RELEASE := build
ASAN    := build/asan

.PHONY: all deps test run release asan bench clean fuzz fuzz-build fuzz-long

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

run: release
	@scripts/run-quorel $(RELEASE)/bin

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
	@$(RELEASE)/bin/quorel_responsiveness --rounds $(UI_ROUNDS) --work $(RELEASE)/bench-ui \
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

clean:
	rm -rf build
