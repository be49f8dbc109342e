# Lumenkiln: `make run` builds and starts the program, `make test` builds and
# runs every test. Both install what is missing first.

JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: deps run build dev test test-native test-web test-sanitize test-tsan fuzz bench clean

deps:
	bash scripts/install-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

build: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target lumenkiln-desktop

run: build
	bash scripts/run.sh build/release/desktop/app/lumenkiln-desktop

# The page with hot reload: the Vite development server on 127.0.0.1:4792 and
# a development build of the program that loads its page from there.
build/dev/build.ninja:
	cmake -S . -B build/dev $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DLUMENKILN_DEV_SERVER=ON

dev: deps build/dev/build.ninja
	cmake --build build/dev -j $(JOBS) --target lumenkiln-desktop
	bash scripts/dev.sh build/dev/desktop/app/lumenkiln-desktop

build/test/build.ninja:
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMENKILN_WERROR=ON

test-native: deps build/test/build.ninja
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

test-web: deps
	cd web && npm test

test: test-native test-web

# The sanitizer runs, over everything but the window (GTK and WebKit are not
# built with the sanitizers) and without the end-to-end and slow tests:
# test-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer in
# build/asan, test-tsan with ThreadSanitizer in build/tsan.
sanitizer_of_asan := address
sanitizer_of_tsan := thread

build/asan/build.ninja build/tsan/build.ninja: build/%/build.ninja:
	cmake -S . -B build/$* $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMENKILN_WERROR=ON \
	  -DLUMENKILN_SANITIZE=$(sanitizer_of_$*) -DLUMENKILN_BUILD_APP=OFF

test-sanitize: sanitizer_build := build/asan
test-sanitize: deps build/asan/build.ninja
test-tsan: sanitizer_build := build/tsan
test-tsan: deps build/tsan/build.ninja
test-sanitize test-tsan:
	cmake --build $(sanitizer_build) -j $(JOBS)
	cd $(sanitizer_build) && ctest --output-on-failure -j $(JOBS) -LE 'e2e|slow'

build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DLUMENKILN_FUZZ=ON -DLUMENKILN_BUILD_APP=OFF -DBUILD_TESTING=OFF

FUZZ_SECONDS ?= 60
fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	bash preview-core/content/fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

bench:
	bash bench/run.sh

clean:
	rm -rf build
