# The two everyday commands:
#   make run    install what is missing, build the optimised program and start it
#   make test   install what is missing, build under the sanitizers and run every test
#   make bench  the optimised build against flac on a generated corpus, then the microbenchmarks
# Optimised build: build/ (executables in build/bin/). Sanitizer build: build/asan/.

JOBS    ?= $(shell nproc)
GEN     := -G Ninja
RELEASE := build
ASAN    := build/asan

.PHONY: all deps test run release asan bench clean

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

clean:
	rm -rf build
