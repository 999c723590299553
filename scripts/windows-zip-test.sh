#!/bin/sh
# Checks the Windows zip (scripts/windows-package.sh) as a Windows user meets
# it, under Wine (WINEPREFIX with a running wineserver, from cross-test.sh):
# its files and README-windows.txt; cvcdb.def against the DLL's expected
# exports; C consumers built against the unpacked zip alone, through
# find_package, through pkg-config and with the very commands that
# README-windows.txt gives, with the DLL and with the static library, each
# with no flag of its own, checked to import no DLL of MinGW's runtime, and
# run; and the tool, when the zip has it, through the README's first steps.
set -eu
cd "$(dirname "$0")/.."
zip=$1
wine=/usr/lib/wine/wine64
version=$(sed -n 's/^project(cvcdb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
drives=""
trap 'for d in $drives; do rm -f "$WINEPREFIX/dosdevices/$d:"; done; rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=$work/cvcdb-$version-windows-x64

echo "== the zip's files"
tool=""
[ -f "$top/bin/cvcdb.exe" ] && tool="bin/cvcdb.exe cvcdb-manual.txt"
(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual"
printf '%s\n' LICENSE README-windows.txt cvcdb.def bin/cvcdb.dll $tool lib/libcvcdb.a \
  examples/device.json examples/update.json \
  lib/libcvcdb.dll.a include/cvcdb.h include/cvcdb_version.h lib/pkgconfig/cvcdb.pc \
  lib/cmake/cvcdb/cvcdbConfig.cmake lib/cmake/cvcdb/cvcdbConfigVersion.cmake \
  lib/cmake/cvcdb/cvcdbTargets.cmake lib/cmake/cvcdb/cvcdbTargets-release.cmake |
  LC_ALL=C sort >"$work/expected"
diff "$work/expected" "$work/actual"
# The module-definition file lists exactly the DLL's exports.
sed -n 's/^ *\([A-Za-z0-9_]*\) @[0-9]*.*/\1/p' "$top/cvcdb.def" | LC_ALL=C sort >"$work/def"
LC_ALL=C sort tests/expected_dll_exports.txt | diff - "$work/def"
grep -q '^EXPORTS' "$top/cvcdb.def"
# The README's title is underlined to its length.
readme=$work/README
tr -d '\r' <"$top/README-windows.txt" >"$readme"
title=$(sed -n 1p "$readme")
[ "$title" = "cvcdb $version for Windows x64" ]
[ "$(sed -n 2p "$readme")" = "$(printf '%s' "$title" | tr '[:print:]' '=')" ] ||
  { echo "README-windows.txt: the underline is not as long as the title"; exit 1; }
grep -q 'C:\\Windows\\zrapps1.cvc' "$readme" || { echo "README-windows.txt: no word of C:\\Windows"; exit 1; }

# Each run gets a drive of its own whose root stands for the device: device
# paths name the root of the current drive on Windows.
run() {  # drive program: runs the program with the drive's root as argument
  mkdir -p "$work/drive-$1/windows"
  ln -sfn "$work/drive-$1" "$WINEPREFIX/dosdevices/$1:"
  drives="$drives $1"
  status=0
  "$wine" "$2" "$1:\\" </dev/null >"$work/out" || status=$?
  output=$(tr -d '\r' <"$work/out")
  [ $status -eq 0 ] && [ "$output" = "cvcdb $version: ok" ] ||
    { echo "$2: exit $status: $output"; exit 1; }
  echo "$output"
}
imports_dll() {  # program yes|no: whether it must import cvcdb.dll; none of MinGW's
  found=no
  x86_64-w64-mingw32-objdump -p "$1" | grep -q 'DLL Name: cvcdb.dll' && found=yes
  [ $found = "$2" ] || { echo "$1 imports cvcdb.dll: $found"; exit 1; }
  if x86_64-w64-mingw32-objdump -p "$1" | grep -i -E 'DLL Name: lib(stdc\+\+|gcc|winpthread)'; then
    echo "$1 needs a DLL of MinGW's runtime"; exit 1
  fi
}
imports_dll "$top/bin/cvcdb.dll" no

echo "== find_package"
# Without the toolchain's own -static: what the program needs comes from
# the package.
cmake -S tests/consumers -B "$work/cmake" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_EXE_LINKER_FLAGS="" -Dcvcdb_DIR="$top/lib/cmake/cvcdb" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$top/bin/cvcdb.dll" "$work/cmake/"
imports_dll "$work/cmake/consumer_shared.exe" yes
imports_dll "$work/cmake/consumer_static.exe" no
run q "$work/cmake/consumer_shared.exe"
run r "$work/cmake/consumer_static.exe"

echo "== pkg-config"
export PKG_CONFIG_LIBDIR="$top/lib/pkgconfig" PKG_CONFIG_PATH=""
cc=x86_64-w64-mingw32-gcc-posix
mkdir -p "$work/pc"
$cc -std=c11 tests/consumers/consumer.c $(pkg-config --cflags --libs cvcdb) -o "$work/pc/shared.exe"
$cc -std=c11 tests/consumers/consumer.c $(pkg-config --static --cflags cvcdb) \
  "$(pkg-config --variable=libdir cvcdb)/libcvcdb.a" \
  $(pkg-config --static --libs cvcdb | sed 's/-lcvcdb//') -o "$work/pc/static.exe"
cp "$top/bin/cvcdb.dll" "$work/pc/"
imports_dll "$work/pc/shared.exe" yes
imports_dll "$work/pc/static.exe" no
run s "$work/pc/shared.exe"
run t "$work/pc/static.exe"

echo "== as README-windows.txt builds"
# Its command lines as they stand, in the unpacked folder, app.c the consumer.
cp tests/consumers/consumer.c "$top/app.c"
grep '^  > x86_64-w64-mingw32-gcc' "$readme" >"$work/builds"
[ "$(wc -l <"$work/builds")" -eq 2 ] || { echo "README-windows.txt: not two builds"; exit 1; }
n=0
while read -r prompt command; do
  n=$((n + 1))
  mkdir -p "$work/readme$n"
  (cd "$top" && set -f && eval "$(printf '%s' "$command" | tr '\\' /)") </dev/null
  mv "$top/app.exe" "$work/readme$n/app.exe"
done <"$work/builds"
rm "$top/app.c"
cp "$top/bin/cvcdb.dll" "$work/readme1/"
imports_dll "$work/readme1/app.exe" yes
imports_dll "$work/readme2/app.exe" no
run u "$work/readme1/app.exe"
run v "$work/readme2/app.exe"

# The tool as the examples use it (examples/demo.sh): its answers are those
# of the tool on Linux.
if [ -n "$tool" ]; then
  echo "== the tool"
  exe=$top/bin/cvcdb.exe
  cvcdb() {
    "$wine" "$exe" "$@" </dev/null >"$work/out" || { echo "cvcdb $*: exit $?" >&2; exit 1; }
    tr -d '\r' <"$work/out"
  }
  [ "$(cvcdb --version)" = "cvcdb $version" ]
  tr -d '\r' <"$top/cvcdb-manual.txt" | grep -q '^EXAMPLES$' ||
    { echo "cvcdb-manual.txt holds no manual"; exit 1; }
  # The first steps of README-windows.txt, in the unpacked folder.
  steps=$(sed -n 's/^  > //p' "$readme" | grep -v '^x86_64-w64-mingw32-gcc')
  printf '%s\n' "$steps" | grep -q '^bin\\cvcdb latest 0x10 --root device$'
  printf '%s\n' "$steps" | while read -r program arguments; do
    set -f
    # shellcheck disable=SC2086
    case $program in
    mkdir) (cd "$top" && mkdir -p $(printf '%s' "$arguments" | tr '\\' /)) ;;
    'bin\cvcdb') (cd "$top" && cvcdb $arguments) >"$work/step" ;;
    *) echo "README-windows.txt: a step of $program"; exit 1 ;;
    esac
  done
  expected=$(sed -n '/^The last one prints$/,/^bin/p' "$readme" | sed -n 's/^  //p')
  [ "$(cat "$work/step")" = "$expected" ] ||
    { echo "the first steps end with $(cat "$work/step"), not $expected"; exit 1; }
  cp examples/device.json examples/update.json "$work/"
  mkdir -p "$work/device/windows"
  (cd "$work" && cvcdb import device.json -o device/windows/zrapps1.cvc)
  (cd "$work" && cvcdb import update.json -o update.cvc)
  (cd "$work" && cvcdb export device/windows/zrapps1.cvc) >"$work/exported.json"
  (cd "$work" && cvcdb import exported.json -o again.cvc)
  cmp "$work/device/windows/zrapps1.cvc" "$work/again.cvc"
  (cd "$work" && cvcdb show --root device) | grep -q '^Config "5.2.1059.0"$'
  (cd "$work" && cvcdb merge update.cvc --root device)
  [ "$(cd "$work" && cvcdb latest 0x10 --root device)" = "version: 5.2.1100.7
suite:   5.2.1100.7" ]
fi
echo "the Windows zip: ok"
