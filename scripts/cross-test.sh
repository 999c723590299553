#!/bin/sh
# Builds the library and its whole test suite for 32-bit ARM Linux and for
# Windows x64 (there the tool and its tests too), and runs them under
# qemu-arm and Wine, the tool under Wine's heap checks as well
# (scripts/wine-heap-test.sh); then makes the Windows
# zip and checks it under Wine (scripts/windows-zip-test.sh). Installs the
# cross compilers, qemu-user and Wine from Debian when they are missing.
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
CVCDB_CROSS=1 ./scripts/install-deps.sh

configure() {  # folder toolchain tools(ON|OFF)
  cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$2.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVCDB_BUILD_TOOLS="$3" -DCVCDB_WERROR=ON
  cmake --build "$1" -j "$jobs"
}

echo "== 32-bit ARM (qemu-arm)"
configure build-arm arm-linux-gnueabihf OFF
ctest --test-dir build-arm --output-on-failure -j "$jobs"
ctest --test-dir build-arm -R '^Layout\.' -V | grep 'layout:'

echo "== Windows x64 (Wine)"
mkdir -p build-win
# Wine says nothing but what its heap checks find: a block given back to a
# heap that did not hand it out ("mismatching heap"), or a heap error.
export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all,err+heap,warn+heap
wine=/usr/lib/wine
# One Wine server and its services for the whole run (the build lists the
# tests under Wine too), started with their output detached, so that no test
# waits for them to linger out.
"$wine/wine64" wineboot </dev/null >/dev/null 2>&1 || true  # makes the prefix
"$wine/wineserver" -p </dev/null >/dev/null 2>&1 || true
"$wine/wine64" wineboot </dev/null >/dev/null 2>&1 || true
status=0
# With the tool and its tests.
configure build-win mingw-w64-x86_64 ON || status=$?
# A test whose Wine process fails to start (it ends at once, with no output)
# is run again, up to three times in all; a failing test fails each time.
[ $status -eq 0 ] && ctest --test-dir build-win --output-on-failure -j "$jobs" \
  --repeat until-pass:3 || status=$?
# The tool again with Wine's heap checks, and a killed save.
[ $status -eq 0 ] && { ./scripts/wine-heap-test.sh build-win || status=$?; }
if [ $status -eq 0 ]; then
  echo "== the Windows zip (Wine)"
  zip=$(JOBS=$jobs ./scripts/windows-package.sh) && ./scripts/windows-zip-test.sh "$zip" ||
    status=$?
fi
"$wine/wineserver" -k || true
exit $status
