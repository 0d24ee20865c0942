# The two commands that matter: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_DIR ?= build-test
ARGS ?=

.PHONY: all deps build run test bench fuzz clean format

all: build

deps:
	@sh tools/deps.sh

# The server and what it is built from, nothing more: `make test` and `make bench` build the rest.
build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target karvo

run: build
	./$(BUILD_DIR)/src/karvo $(ARGS)

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DKARVO_SANITIZE=ON >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKARVO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

# libFuzzer targets over every parser of outside input (clang 16, its own tree and packages);
# each runs SECONDS seconds. `make test` only replays their committed corpus.
SECONDS ?= 60
fuzz:
	@sh tools/deps.sh fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
		-DCMAKE_CXX_COMPILER=clang++-16 -DKARVO_SANITIZE=ON -DKARVO_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target karvo-fuzz
	sh tools/fuzz.sh build-fuzz $(SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) build-bench build-fuzz

format:
	find core src tests bench tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
