#!/bin/sh
# Installs the build in build/ into a temporary prefix and builds consumers
# against the installed copy alone: C programs through find_package and
# through pkg-config, each with the shared and the static library, and runs
# them. Then makes the Debian packages and checks their files and
# dependencies, and that every version agrees with the project's.
set -eu
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
version=$(sed -n 's/^project(cvcdb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake --install build --prefix "$prefix" >/dev/null
[ ! -e "$prefix/include/cvcdb_testing.h" ] || { echo "the test header was installed"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name libcvcdb.a)")

echo "== find_package"
cmake -S tests/consumers -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
for kind in shared static; do
  mkdir -p "$work/device-$kind/windows"
  LD_LIBRARY_PATH=$libdir "$work/cmake/consumer_$kind" "$work/device-$kind"
done
if ldd "$work/cmake/consumer_static" | grep -q libcvcdb; then
  echo "consumer_static links the shared library"; exit 1
fi

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion cvcdb)" = "$version" ]
cc -std=c11 tests/consumers/consumer.c $(pkg-config --cflags --libs cvcdb) -o "$work/pc_shared"
cc -std=c11 tests/consumers/consumer.c $(pkg-config --cflags cvcdb) \
  "$(pkg-config --variable=libdir cvcdb)/libcvcdb.a" \
  $(pkg-config --static --libs cvcdb | sed 's/-lcvcdb//') -o "$work/pc_static"
for kind in shared static; do
  mkdir -p "$work/pc-$kind/windows"
  LD_LIBRARY_PATH=$libdir "$work/pc_$kind" "$work/pc-$kind"
done

echo "== versions"
[ "$("$prefix/bin/cvcdb" --version)" = "cvcdb $version" ]
grep -q "CVCDB_VERSION_STRING \"$version\"" "$prefix/include/cvcdb_version.h"
[ -f "$prefix/share/man/man1/cvcdb.1" ]
[ -f "$prefix/share/bash-completion/completions/cvcdb" ]

echo "== Debian packages"
(cd build && cpack -G DEB -B "$work/deb" >/dev/null)
runtime=$(ls "$work"/deb/cvcdb_"$version"_*.deb)
dev=$(ls "$work"/deb/cvcdb-dev_"$version"_*.deb)
files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort; }
expect() {  # package, then the files it must hold exactly
  package=$1
  shift
  printf '%s\n' "$@" | sort >"$work/expected"
  files "$package" | sed 's|/usr/lib/[^/]*-linux-gnu/|/usr/lib/|' >"$work/actual"
  diff "$work/expected" "$work/actual"
}
expect "$runtime" /usr/bin/cvcdb /usr/lib/libcvcdb.so.0 "/usr/lib/libcvcdb.so.$version" \
  /usr/share/bash-completion/completions/cvcdb /usr/share/doc/cvcdb/LICENSE \
  /usr/share/man/man1/cvcdb.1
expect "$dev" /usr/include/cvcdb.h /usr/include/cvcdb_host.h /usr/include/cvcdb_version.h \
  /usr/lib/libcvcdb.a /usr/lib/libcvcdb.so /usr/lib/cmake/cvcdb/cvcdbConfig.cmake \
  /usr/lib/cmake/cvcdb/cvcdbConfigVersion.cmake /usr/lib/cmake/cvcdb/cvcdbTargets.cmake \
  /usr/lib/cmake/cvcdb/cvcdbTargets-relwithdebinfo.cmake /usr/lib/pkgconfig/cvcdb.pc
dpkg-deb -f "$runtime" Depends | grep -q 'libc6' || { echo "runtime: no libc6 dependency"; exit 1; }
dpkg-deb -f "$runtime" Depends | grep -q 'libstdc++6' || { echo "runtime: no libstdc++6"; exit 1; }
dpkg-deb -f "$dev" Depends | grep -q "cvcdb (= $version)" || { echo "dev: no runtime dep"; exit 1; }
echo "installed copy, consumers and packages: ok"
