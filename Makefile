# A thin layer over CMake. `make check` installs what is missing, builds
# everything and runs the whole test suite.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

PREFIX ?= /usr/local

.PHONY: all deps build demo check sanitize fuzz cross consumers web web-test install package \
  package-windows ci clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCDB_WERROR=ON
	cmake --build build -j $(JOBS)

# Builds everything and runs the tool on the example database in examples/.
demo: build
	./examples/demo.sh build/tools/cvcdb/cvcdb build/demo-device

check: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Built with gcc and with clang.
sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVCDB_WERROR=ON \
	  -DCVCDB_SANITIZE=address,undefined
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)
	cmake -S . -B build-sanitize-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVCDB_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCVCDB_SANITIZE=address,undefined
	cmake --build build-sanitize-clang -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize-clang --output-on-failure -j $(JOBS)

# Bounded runs of the three fuzzers (the loader; edits under allocation
# failures; the JSON reader and import), seeded with the test fixtures,
# FUZZ_SECONDS each.
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCVCDB_BUILD_TESTS=OFF -DCVCDB_BUILD_TOOLS=OFF -DCVCDB_BUILD_FUZZERS=ON
	cmake --build build-fuzz -j $(JOBS) --target load_image_fuzzer edit_tree_fuzzer \
	  import_json_fuzzer
	./fuzz/run.sh build-fuzz/fuzz/load_image_fuzzer $(FUZZ_SECONDS)
	./fuzz/run.sh build-fuzz/fuzz/edit_tree_fuzzer $(FUZZ_SECONDS) edit
	./fuzz/run.sh build-fuzz/fuzz/import_json_fuzzer $(FUZZ_SECONDS) json

# Installs the library, its headers, the CMake and pkg-config files, the
# tool with its man page, and the Python package where the interpreter
# looks, into PREFIX; as root into /usr/local or /usr, runs ldconfig.
install: build
	cmake --install build --prefix $(PREFIX)

# The Debian packages libcvcdb0.3 (one for each soname), libcvcdb-dev, cvcdb
# and python3-cvcdb, in build/packages, built in build-deb/ with Debian's
# hardening flags.
package: deps
	JOBS=$(JOBS) ./scripts/debian-packages.sh build-deb build/packages

# Consumers built against an installed copy alone, and the packages checked.
consumers: build
	./scripts/consumer-test.sh

# The whole suite built for 32-bit ARM and for Windows, run under qemu and
# Wine, and the Windows zip checked under Wine.
cross:
	JOBS=$(JOBS) ./scripts/cross-test.sh

# The Windows x64 zip, build-win-package/packages/cvcdb-<version>-windows-x64.zip:
# the DLL, import and static libraries, cvcdb.def, headers, CMake and
# pkg-config files, and the tool (WINDOWS_TOOL=OFF leaves it out).
package-windows:
	JOBS=$(JOBS) $(if $(WINDOWS_TOOL),TOOL=$(WINDOWS_TOOL)) ./scripts/windows-package.sh

# The browser page, built with emscripten into build-web/index.html (the
# module embedded: it works opened from disk).
web: deps
	CVCDB_WEB=1 ./scripts/install-deps.sh
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCVCDB_BUILD_TESTS=OFF -DCVCDB_BUILD_TOOLS=OFF -DCVCDB_INSTALL=OFF -DCVCDB_WERROR=ON
	NODE_PATH=/usr/share/nodejs cmake --build build-web -j $(JOBS)

# The test suite in WebAssembly under node, then the page in headless
# Chromium; screenshots in build-web/test-output.
web-test: build web
	./scripts/web-test.sh

ci: check sanitize fuzz cross consumers web web-test

clean:
	rm -rf build build-deb build-sanitize build-sanitize-clang build-fuzz build-arm build-win build-win-package \
	  build-web build-wasm
