# The two everyday commands:
#   make run    install what is missing, build the optimised program and start it
#   make test   install what is missing, build under the sanitizers and run every test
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

clean:
	rm -rf build
