#!/bin/sh
# Installs the build in build/ into a temporary prefix and builds consumers
# against the installed copy alone: C programs through find_package and
# through pkg-config, each with the shared and the static library, and runs
# them; builds one through FetchContent from the checkout's last commit;
# checks which versions find_package accepts. Then makes the Debian
# packages, checks their files and dependencies, runs lintian on them (no
# error, no warning) and builds a consumer against the unpacked packages.
set -eu
cd "$(dirname "$0")/.."
CVCDB_PACKAGING=1 ./scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
version=$(sed -n 's/^project(cvcdb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

cmake --install build --prefix "$prefix" >/dev/null
[ ! -e "$prefix/include/cvcdb_testing.h" ] || { echo "the test header was installed"; exit 1; }
libdir=$prefix/lib/$multiarch
[ -f "$libdir/libcvcdb.a" ] || { echo "the library is not in lib/$multiarch"; exit 1; }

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

echo "== find_package versions"
# While the version is 0.x, another minor version is another interface.
major=${version%%.*} minor=${version#*.}
minor=${minor%%.*}
finds() {  # version: whether find_package(cvcdb VERSION) accepts the installed copy
  rm -rf "$work/version"
  cmake -S tests/consumers/version -B "$work/version" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCVCDB_WANTED="$1" >/dev/null 2>&1
}
older="$((major + 1)).0"
[ "$major" -eq 0 ] && [ "$minor" -gt 0 ] && older="$older $major.$((minor - 1))"
for wanted in "$major.$minor" "$version"; do
  finds "$wanted" || { echo "find_package(cvcdb $wanted) refuses $version"; exit 1; }
done
for wanted in $older "$major.$((minor + 1))" "$major.$minor.99"; do
  if finds "$wanted"; then echo "find_package(cvcdb $wanted) accepts $version"; exit 1; fi
done

echo "== FetchContent"
cmake -S tests/consumers/fetchcontent -B "$work/fetch" -G Ninja -DCVCDB_REPOSITORY="$PWD" \
  -DCVCDB_COMMIT="$(git rev-parse HEAD)" >/dev/null
cmake --build "$work/fetch" >/dev/null
mkdir -p "$work/device-fetched/windows"
"$work/fetch/consumer_fetched" "$work/device-fetched"

echo "== pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion cvcdb)" = "$version" ]
pkg-config --static --cflags cvcdb | grep -q -- -DCVCDB_STATIC
pc_build() {  # output: the shared and the static consumer against the cvcdb.pc found
  cc -std=c11 tests/consumers/consumer.c $(pkg-config --cflags --libs cvcdb) -o "$1_shared"
  cc -std=c11 tests/consumers/consumer.c $(pkg-config --static --cflags cvcdb) \
    "$(pkg-config --variable=libdir cvcdb)/libcvcdb.a" \
    $(pkg-config --static --libs cvcdb | sed 's/-lcvcdb//') -o "$1_static"
}
pc_build "$work/pc"
for kind in shared static; do
  mkdir -p "$work/pc-$kind/windows"
  LD_LIBRARY_PATH=$libdir "$work/pc_$kind" "$work/pc-$kind"
done
# A runtime path instead of LD_LIBRARY_PATH, as the README shows.
cc -std=c11 tests/consumers/consumer.c $(pkg-config --cflags --libs cvcdb) \
  -Wl,-rpath,"$(pkg-config --variable=libdir cvcdb)" -o "$work/pc_rpath"
mkdir -p "$work/pc-rpath/windows"
"$work/pc_rpath" "$work/pc-rpath"

echo "== versions and tool files"
[ "$("$prefix/bin/cvcdb" --version)" = "cvcdb $version" ]
grep -q "CVCDB_VERSION_STRING \"$version\"" "$prefix/include/cvcdb_version.h"
grep -q "^\.TH CVCDB 1 \"[0-9-]*\" \"cvcdb $version\"" "$prefix/share/man/man1/cvcdb.1"
for file in share/man/man1/cvcdb.1 share/bash-completion/completions/cvcdb \
  share/zsh/vendor-completions/_cvcdb share/fish/vendor_completions.d/cvcdb.fish \
  share/doc/cvcdb/LICENSE; do
  [ -f "$prefix/$file" ] || { echo "$file is not installed"; exit 1; }
done

echo "== Debian packages"
./scripts/debian-packages.sh build "$work/deb" >/dev/null
debversion=$(sed -n '1s/^cvcdb (\([^)]*\)).*/\1/p' packaging/debian/changelog)
[ "${debversion%-*}" = "$version" ]
deb() { ls "$work/deb/$1_${debversion}"_*.deb; }  # package: its file
files() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort; }
expect() {  # package, then the files it must hold exactly
  package=$1
  shift
  printf '%s\n' "$@" "/usr/share/doc/$package/copyright" \
    "/usr/share/doc/$package/changelog.Debian.gz" "/usr/share/doc/$package/changelog.gz" |
    sed "s|/LIB/|/usr/lib/$multiarch/|" | sort >"$work/expected"
  files "$package" >"$work/actual"
  diff "$work/expected" "$work/actual" || { echo "files of $package differ"; exit 1; }
}
lib=libcvcdb0 dev=libcvcdb-dev tool=cvcdb python=python3-cvcdb
expect "$lib" /LIB/libcvcdb.so.0 "/LIB/libcvcdb.so.$version" /LIB/libcvcdb_core.so.0 \
  "/LIB/libcvcdb_core.so.$version"
expect "$dev" /usr/include/cvcdb.h /usr/include/cvcdb_host.h /usr/include/cvcdb_version.h \
  /usr/include/cvcdb_core.h /LIB/libcvcdb_core.so \
  /LIB/libcvcdb.a /LIB/libcvcdb.so /LIB/cmake/cvcdb/cvcdbConfig.cmake \
  /LIB/cmake/cvcdb/cvcdbConfigVersion.cmake /LIB/cmake/cvcdb/cvcdbTargets.cmake \
  /LIB/cmake/cvcdb/cvcdbTargets-relwithdebinfo.cmake /LIB/pkgconfig/cvcdb.pc
expect "$tool" /usr/bin/cvcdb /usr/share/man/man1/cvcdb.1.gz \
  /usr/share/bash-completion/completions/cvcdb /usr/share/zsh/vendor-completions/_cvcdb \
  /usr/share/fish/vendor_completions.d/cvcdb.fish
packages="$lib $dev $tool"
if [ -d python/cvcdb ]; then
  modules=$(cd python && find cvcdb -name '*.py' -not -path '*/__pycache__/*' |
    sed 's|^|/usr/lib/python3/dist-packages/|')
  modules="$modules /usr/lib/python3/dist-packages/cvcdb/py.typed"
  # shellcheck disable=SC2086
  expect "$python" $modules
  packages="$packages $python"
fi

depends() { dpkg-deb -f "$(deb "$1")" Depends; }
depends "$lib" | grep -q 'libc6' || { echo "$lib: no libc6 dependency"; exit 1; }
depends "$lib" | grep -q 'libstdc++6' || { echo "$lib: no libstdc++6"; exit 1; }
depends "$tool" | grep -q "libcvcdb0 (>= $version)" || { echo "$tool: no library dep"; exit 1; }
depends "$dev" | grep -q "libcvcdb0 (= $debversion)" || { echo "$dev: no library dep"; exit 1; }
[ ! -e python/cvcdb ] || depends "$python" | grep -q "libcvcdb0 (= $debversion)" ||
  { echo "$python: no library dep"; exit 1; }
control() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -xO "./$2"; }
[ "$(control "$lib" shlibs)" = "libcvcdb 0 libcvcdb0 (>= $version)
libcvcdb_core 0 libcvcdb0 (>= $version)" ]
depends "$lib" | grep -qv "$lib" || { echo "$lib depends on itself"; exit 1; }
[ "$(control "$lib" triggers)" = "activate-noawait ldconfig" ]
for package in $packages; do
  if dpkg-deb --ctrl-tarfile "$(deb "$package")" | tar -t | grep -q -E 'post(inst|rm)$'; then
    echo "$package has maintainer scripts"; exit 1
  fi
done
# The symbols file names exactly what the library exports.
control "$lib" symbols | sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' >"$work/symbols"
{ sort tests/expected_exports.txt; sort tests/expected_core_exports.txt; } | diff - "$work/symbols"
for binary in "usr/bin/cvcdb:$tool" "usr/lib/$multiarch/libcvcdb.so.$version:$lib"; do
  mkdir -p "$work/x"
  dpkg-deb -x "$(deb "${binary#*:}")" "$work/x"
  file "$work/x/${binary%%:*}" | grep -q ', stripped' || { echo "${binary%%:*} unstripped"; exit 1; }
done

echo "== lintian"
# shellcheck disable=SC2046
lintian -I -E --pedantic --fail-on error,warning $(for p in $packages; do deb "$p"; done)

echo "== the packages unpacked"
for package in $lib $dev $tool; do dpkg-deb -x "$(deb "$package")" "$work/root"; done
[ "$("$work/root/usr/bin/cvcdb" --version)" = "cvcdb $version" ]
export PKG_CONFIG_PATH=$work/root/usr/lib/$multiarch/pkgconfig
pc_build "$work/deb_pc"
for kind in shared static; do
  mkdir -p "$work/deb-$kind/windows"
  LD_LIBRARY_PATH=$work/root/usr/lib/$multiarch "$work/deb_pc_$kind" "$work/deb-$kind"
done
if [ -d python/cvcdb ]; then
  # The Python package from its package, over the library from its own.
  dpkg-deb -x "$(deb $python)" "$work/root"
  PYTHONPATH=$work/root/usr/lib/python3/dist-packages \
    LD_LIBRARY_PATH=$work/root/usr/lib/$multiarch python3 -c '
import sys, cvcdb
assert cvcdb.__version__ == sys.argv[1], cvcdb.__version__
with cvcdb.load(sys.argv[2]) as db:
    assert [config.name for config in db.configs] == ["5.2.1059.0"], db.configs
print("python3-cvcdb", cvcdb.__version__ + ": ok")
' "$version" "$work/deb-shared/windows/zrapps1.cvc"
fi
echo "installed copy, consumers and packages: ok"
