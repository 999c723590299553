#!/bin/sh
# The library's whole test suite compiled to WebAssembly and run under node
# (a 32-bit platform with the devices' layout, next to ARM and Windows),
# then the browser page in headless Chromium through Selenium. Expects
# `make build` (the tool, which the page's tests compare with) and
# `make web` (the page) to have run.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
CVCDB_WEB=1 ./scripts/install-deps.sh
export NODE_PATH=/usr/share/nodejs

echo "== WebAssembly (node)"
emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCVCDB_BUILD_TOOLS=OFF -DCVCDB_BUILD_WEB=OFF -DCVCDB_INSTALL=OFF -DCVCDB_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)"
cmake --build build-wasm -j "$jobs"
ctest --test-dir build-wasm --output-on-failure -j "$jobs"
ctest --test-dir build-wasm -R '^Layout\.' -V | grep 'layout:'

echo "== The page (headless Chromium)"
# axe-core, installed by install-deps.sh above, checks the page's accessibility.
export CVCDB_AXE=/usr/local/share/cvcdb-web-test/node_modules/axe-core/axe.min.js
timeout 900 /usr/bin/python3 tests/web/page_test.py build-web/index.html \
  build/tools/cvcdb/cvcdb examples build-web/test-output

# The picture of the page in docs/page.md and the README, as the page tests
# just took it from the real page: it stays current with every run.
cp build-web/test-output/page-open.png docs/page.png
echo "docs/page.png: the page as the tests left it"
