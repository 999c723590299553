#!/bin/sh
# Installs the build in build/ into a temporary prefix and builds consumers
# against the installed copy alone: C programs through find_package and
# through pkg-config, each with the shared and the static library, and runs
# them; builds one through FetchContent from the checkout's last commit;
# checks which versions find_package accepts, the soname, where the Python
# package went and the wheel in a fresh venv. Then makes the Debian packages
# (in build-deb/), checks their files and dependencies, the hardening of
# their binaries, that none has a runtime path, the soname against the
# package names, runs lintian on them (no error, no warning), builds a
# consumer against the unpacked packages, and installs and purges them in a
# throwaway copy of this system (an overlay over /). Last, installs into an
# empty /usr/local of a mount namespace of its own, as root: ldconfig runs,
# and Python finds the package.
set -eu
cd "$(dirname "$0")/.."
CVCDB_PACKAGING=1 ./scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
version=$(sed -n 's/^project(cvcdb VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# One soname, and one runtime package, per interface: X.Y while X is 0.
major=${version%%.*} minor=${version#*.}
minor=${minor%%.*}
soversion=$major
[ "$major" -eq 0 ] && soversion=$major.$minor
soname=libcvcdb.so.$soversion

cmake --install build --prefix "$prefix" >/dev/null
[ ! -e "$prefix/include/cvcdb_testing.h" ] || { echo "the test header was installed"; exit 1; }
libdir=$prefix/lib/$multiarch
[ -f "$libdir/libcvcdb.a" ] || { echo "the library is not in lib/$multiarch"; exit 1; }

echo "== soname"
readelf -d "$libdir/libcvcdb.so.$version" | grep -q "Library soname: \[$soname\]" ||
  { echo "libcvcdb.so.$version: soname is not $soname"; exit 1; }
[ "$(readlink "$libdir/$soname")" = "libcvcdb.so.$version" ]
grep -q "^SONAME = \"$soname\"$" python/cvcdb/_library.py ||
  { echo "the Python package loads another soname than $soname"; exit 1; }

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

echo "== the Python package installed, and its wheel"
python=/usr/bin/python3
site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("purelib", "posix_prefix", {"base": "/P"}).replace("site-packages", "dist-packages" if "deb_system" in sysconfig.get_scheme_names() else "site-packages"))')
site=$prefix${site#/P}
[ -f "$site/cvcdb/__init__.py" ] || { echo "the Python package is not in $site"; exit 1; }
pycheck() {  # python, then the environment: imports cvcdb, reads its version, loads a database
  "$@" -c '
import importlib.metadata, sys, cvcdb
assert importlib.metadata.version("cvcdb") == cvcdb.__version__ == sys.argv[1], cvcdb.__version__
with cvcdb.load(sys.argv[2]) as db:
    assert [config.name for config in db.configs] == ["5.2.1059.0"], db.configs
print("  ", cvcdb.__file__, cvcdb.__version__ + ": ok")
' "$version" "$work/device-shared/windows/zrapps1.cvc"
}
PYTHONPATH=$site pycheck "$python"
wheel=build/python/cvcdb-$version-py3-none-any.whl
[ -f "$wheel" ] || { echo "make built no $wheel"; exit 1; }
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -c 'import sys; assert sys.prefix != sys.base_prefix'
if "$work/venv/bin/python" -c 'import cvcdb' 2>/dev/null; then echo "the venv sees cvcdb"; exit 1; fi
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/python" -m pip install --quiet "$wheel"
# The library by its soname, as the loader finds an installed one.
(cd "$work" && LD_LIBRARY_PATH=$libdir CVCDB_LIBRARY="" pycheck "$work/venv/bin/python")

echo "== Debian packages"
./scripts/debian-packages.sh build-deb "$work/deb" >/dev/null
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
lib=libcvcdb$soversion dev=libcvcdb-dev tool=cvcdb python=python3-cvcdb
# libcvcdb0.3 holds both shared libraries (RUNTIME_LIBRARIES of
# debian-packages.sh): each adds its two files here, its binary to the
# hardening loop below and its soname to the symbols check.
expect "$lib" "/LIB/$soname" "/LIB/libcvcdb.so.$version" "/LIB/libcvcdb_core.so.$soversion" \
  "/LIB/libcvcdb_core.so.$version"
expect "$dev" /usr/include/cvcdb.h /usr/include/cvcdb_host.h /usr/include/cvcdb_version.h \
  /usr/include/cvcdb_core.h /LIB/libcvcdb_core.so \
  /LIB/libcvcdb.a /LIB/libcvcdb.so /LIB/cmake/cvcdb/cvcdbConfig.cmake \
  /LIB/cmake/cvcdb/cvcdbConfigVersion.cmake /LIB/cmake/cvcdb/cvcdbTargets.cmake \
  /LIB/cmake/cvcdb/cvcdbTargets-none.cmake /LIB/pkgconfig/cvcdb.pc
expect "$tool" /usr/bin/cvcdb /usr/share/man/man1/cvcdb.1.gz \
  /usr/share/bash-completion/completions/cvcdb /usr/share/zsh/vendor-completions/_cvcdb \
  /usr/share/fish/vendor_completions.d/cvcdb.fish \
  /usr/share/doc/cvcdb/examples/device.json /usr/share/doc/cvcdb/examples/update.json
packages="$lib $dev $tool"
if [ -d python/cvcdb ]; then
  modules=$(cd python && find cvcdb -name '*.py' -not -path '*/__pycache__/*' |
    sed 's|^|/usr/lib/python3/dist-packages/|')
  modules="$modules /usr/lib/python3/dist-packages/cvcdb/py.typed"
  info=/usr/lib/python3/dist-packages/cvcdb-$version.dist-info
  # shellcheck disable=SC2086
  expect "$python" $modules "$info/METADATA" "$info/RECORD" "$info/WHEEL" "$info/top_level.txt"
  packages="$packages $python"
fi

depends() { dpkg-deb -f "$(deb "$1")" Depends; }
depends "$lib" | grep -q 'libc6' || { echo "$lib: no libc6 dependency"; exit 1; }
depends "$lib" | grep -q 'libstdc++6' || { echo "$lib: no libstdc++6"; exit 1; }
depends "$tool" | grep -q "$lib (>= $version)" || { echo "$tool: no library dep"; exit 1; }
depends "$dev" | grep -q "$lib (= $debversion)" || { echo "$dev: no library dep"; exit 1; }
[ ! -e python/cvcdb ] || depends "$python" | grep -q "$lib (= $debversion)" ||
  { echo "$python: no library dep"; exit 1; }
control() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -xO "./$2"; }
# The promise that shlibs make is the soname's: another minor version while
# the version is 0.x is another package.
[ "$(control "$lib" shlibs)" = "libcvcdb $soversion $lib (>= $version)
libcvcdb_core $soversion $lib (>= $version)" ]
control "$lib" symbols | head -n 1 | grep -q "^$soname $lib #MINVER#$"
control "$lib" symbols | grep -q "^libcvcdb_core.so.$soversion $lib #MINVER#$"
depends "$lib" | grep -qv "$lib" || { echo "$lib depends on itself"; exit 1; }
[ "$(control "$lib" triggers)" = "activate-noawait ldconfig" ]
scripts() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -t | sed -n 's|^\./\(p[a-z]*\)$|\1|p' | sort | xargs; }
for package in $packages; do
  expected=""
  [ "$package" = "$python" ] && expected="postinst prerm"
  [ "$(scripts "$package")" = "$expected" ] ||
    { echo "$package has maintainer scripts '$(scripts "$package")', not '$expected'"; exit 1; }
done
[ ! -e python/cvcdb ] || { control "$python" postinst | grep -q "py3compile -p $python" &&
  control "$python" prerm | grep -q "py3clean -p $python"; } ||
  { echo "$python does not compile and clean its modules"; exit 1; }
# The symbols file names exactly what the library exports.
control "$lib" symbols | sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' >"$work/symbols"
{ sort tests/expected_exports.txt; sort tests/expected_core_exports.txt; } | diff - "$work/symbols"
# Stripped, hardened as dpkg-buildflags builds (stack protector, fortified
# calls, relro and bindnow), and with no runtime path.
for binary in "usr/bin/cvcdb:$tool" "usr/lib/$multiarch/libcvcdb.so.$version:$lib" \
  "usr/lib/$multiarch/libcvcdb_core.so.$version:$lib"; do
  mkdir -p "$work/x"
  dpkg-deb -x "$(deb "${binary#*:}")" "$work/x"
  file=$work/x/${binary%%:*}
  name=${binary%%:*}
  file "$file" | grep -q ', stripped' || { echo "$name unstripped"; exit 1; }
  nm -D --undefined-only "$file" | grep -q ' __stack_chk_fail@' ||
    { echo "$name: no stack protector"; exit 1; }
  nm -D --undefined-only "$file" | grep -v ' __stack_chk_fail@' | grep -q ' __[a-z0-9_]*_chk@' ||
    { echo "$name: no fortified call"; exit 1; }
  readelf -lW "$file" | grep -q GNU_RELRO || { echo "$name: no relro"; exit 1; }
  readelf -d "$file" | grep -q 'FLAGS.*BIND_NOW' || { echo "$name: no bindnow"; exit 1; }
  if readelf -d "$file" | grep -q -E 'R(UN)?PATH'; then echo "$name has a runtime path"; exit 1; fi
done
readelf -d "$work/x/usr/lib/$multiarch/libcvcdb.so.$version" | grep -q "Library soname: \[$soname\]"
[ "$lib" = "$(echo "$soname" | sed 's/\.so\.//')" ] || { echo "$lib is not named after $soname"; exit 1; }

echo "== lintian"
# shellcheck disable=SC2046
lintian -I -E --pedantic --fail-on error,warning $(for p in $packages; do deb "$p"; done)

echo "== the packages unpacked"
for package in $lib $dev $tool; do dpkg-deb -x "$(deb "$package")" "$work/root"; done
[ "$(LD_LIBRARY_PATH=$work/root/usr/lib/$multiarch "$work/root/usr/bin/cvcdb" --version)" = "cvcdb $version" ]
export PKG_CONFIG_PATH=$work/root/usr/lib/$multiarch/pkgconfig
pc_build "$work/deb_pc"
for kind in shared static; do
  mkdir -p "$work/deb-$kind/windows"
  LD_LIBRARY_PATH=$work/root/usr/lib/$multiarch "$work/deb_pc_$kind" "$work/deb-$kind"
done
# The CMake package of libcvcdb-dev, built as Debian builds (configuration
# None), found by a Release build.
cmake -S tests/consumers -B "$work/deb-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/root/usr" >/dev/null
cmake --build "$work/deb-cmake" >/dev/null
for kind in shared static; do
  mkdir -p "$work/deb-cmake-$kind/windows"
  LD_LIBRARY_PATH=$work/root/usr/lib/$multiarch "$work/deb-cmake/consumer_$kind" \
    "$work/deb-cmake-$kind"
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
if [ -d python/cvcdb ]; then
  echo "== installed and purged in a throwaway copy of this system"
  # An overlay over / in a mount namespace of its own: dpkg installs and
  # purges there, with its maintainer scripts, and this system stays as it is.
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing packages into a copy of the system needs root"
  else
    mkdir -p "$work/overlay/upper" "$work/overlay/work" "$work/overlay/root"
    unshare -m sh -eu -c '
      overlay=$1 libdeb=$2 pydeb=$3 lib=$4 python=$5
      root=$overlay/root
      mount -t overlay overlay -o "lowerdir=/,upperdir=$overlay/upper,workdir=$overlay/work" "$root"
      mount --rbind /dev "$root/dev"
      mount -t proc proc "$root/proc"
      mkdir -p "$root/tmp/cvcdb-debs"
      cp "$libdeb" "$pydeb" "$root/tmp/cvcdb-debs/"
      in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
      in_root dpkg -i /tmp/cvcdb-debs/"${libdeb##*/}" /tmp/cvcdb-debs/"${pydeb##*/}" >/dev/null
      site=/usr/lib/python3/dist-packages
      ls "$root$site"/cvcdb/__pycache__/__init__.*.pyc >/dev/null ||
        { echo "$python: postinst compiled nothing"; exit 1; }
      in_root /usr/bin/python3 -c "import importlib.metadata, cvcdb
assert importlib.metadata.version(\"cvcdb\") == cvcdb.__version__
print(\"   installed:\", cvcdb.__file__, cvcdb.__version__)"
      in_root dpkg --purge "$python" "$lib" >/dev/null
      if [ -e "$root$site/cvcdb" ]; then
        find "$root$site/cvcdb"* | sed "s|^$root|left: |"; exit 1
      fi
      ls "$root$site" | grep -i "^cvcdb" && { echo "$python left files"; exit 1; }
      if in_root /usr/bin/python3 -c "import cvcdb" 2>/dev/null; then
        echo "cvcdb still imports after the purge"; exit 1
      fi
      echo "   purged: nothing of $python is left, and import cvcdb fails"
    ' sh "$work/overlay" "$(deb $lib)" "$(deb $python)" "$lib" "$python"
  fi
fi
echo "== installed into /usr/local by root"
# In a mount namespace, over an empty /usr/local and an overlay of /etc (the
# loader's cache): the install runs ldconfig, and Python finds the package.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: an install into /usr/local needs root"
else
  mkdir -p "$work/etc/upper" "$work/etc/work"
  unshare -m sh -eu -c '
    mount -t tmpfs tmpfs /usr/local
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1/upper,workdir=$1/work" /etc
    cmake --install build --prefix /usr/local >/dev/null
    ldconfig -p | grep -q "libcvcdb.so.$2 .* => /usr/local/" ||
      { echo "the install into /usr/local ran no ldconfig"; exit 1; }
    cd /
    env -u PYTHONPATH -u CVCDB_LIBRARY -u LD_LIBRARY_PATH /usr/bin/python3 -c "
import importlib.metadata, cvcdb
assert cvcdb.__file__.startswith(\"/usr/local/lib/python3.\"), cvcdb.__file__
assert importlib.metadata.version(\"cvcdb\") == cvcdb.__version__
assert cvcdb._library.lib._name.startswith(\"/usr/local/\"), cvcdb._library.lib._name
print(\"  \", cvcdb.__file__, \"over\", cvcdb._library.lib._name)"
  ' sh "$work/etc" "$soversion"
fi
echo "installed copy, consumers and packages: ok"
