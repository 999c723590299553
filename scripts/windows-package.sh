#!/bin/sh
# Builds the shipped libraries for Windows x64 with MinGW-w64 in
# build-win-package/ and makes the zip
# build-win-package/packages/cvcdb-VERSION-windows-x64.zip; prints its path.
# The tool goes into the zip's bin/ as cvcdb.exe; TOOL=OFF leaves it out.
set -eu
cd "$(dirname "$0")/.."
CVCDB_CROSS=1 ./scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
# The toolchain counts only when the folder is first configured.
toolchain=-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
[ -f build-win-package/CMakeCache.txt ] && toolchain=""
cmake -S . -B build-win-package -G Ninja $toolchain -DCMAKE_BUILD_TYPE=Release -DCVCDB_WERROR=ON -DCVCDB_BUILD_TESTS=OFF \
  -DCVCDB_BUILD_TOOLS="${TOOL:-ON}" >/dev/null
cmake --build build-win-package -j "$jobs" >/dev/null
(cd build-win-package && cpack -G ZIP -B packages >/dev/null)
ls "$PWD"/build-win-package/packages/cvcdb-*-windows-x64.zip
