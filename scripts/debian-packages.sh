#!/bin/sh
# Builds cvcdb as a Debian package is built, into a build folder of its own
# (default build-deb/), and makes the Debian packages from it into a folder
# (default build-deb/packages), one package from each install component:
#   libcvcdbX.Y    Runtime      the shared libraries (sonames libcvcdb.so.X.Y, libcvcdb_core.so.X.Y)
#   libcvcdb-dev   Development  headers, static library, CMake and pkg-config files
#   cvcdb          Tool         the tool, its man page, completions and examples
#   python3-cvcdb  Python       the Python package and its .dist-info, when the build has it
# The build takes Debian's flags from dpkg-buildflags, with every hardening
# feature on (stack protector, _FORTIFY_SOURCE, relro and bindnow), and
# installs no runtime path. While the version is 0.x each minor version has
# a soname of its own, and the runtime package is named after it.
# Binaries are stripped as dh_strip strips them; every package carries the
# copyright file and changelog of packaging/debian/. The package version is
# the one at the top of that changelog, whose upstream part must be the
# project's version.
#
# Another shared library is one more line of RUNTIME_LIBRARIES below, and
# its component must install it beside libcvcdb.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-build-deb}"
build=$(cd "${1:-build-deb}" && pwd)
mkdir -p "${2:-$build/packages}"
out=$(cd "${2:-$build/packages}" && pwd)

version=$(sed -n 's/^project(cvcdb VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
debversion=$(sed -n '1s/^cvcdb (\([^)]*\)).*/\1/p' "$root/packaging/debian/changelog")
if [ "${debversion%-*}" != "$version" ]; then
  echo "packaging/debian/changelog is at $debversion, the project at $version" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$root/packaging/debian/changelog" | head -n 1)
# The soname's version: X.Y while X is 0, else X.
major=${version%%.*}
minor=${version#*.}
minor=${minor%%.*}
soversion=$major
[ "$major" -eq 0 ] && soversion=$major.$minor

# Debian's build flags, hardening all on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
CFLAGS=$cflags CXXFLAGS=$cxxflags LDFLAGS=$ldflags cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_RPATH=ON -DCMAKE_INSTALL_PREFIX=/usr -DCVCDB_BUILD_TESTS=OFF \
  -DCVCDB_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
cd "$work"
# dpkg-shlibdeps reads the packages being built from debian/control and
# their shlibs from debian/PACKAGE/DEBIAN/.
lib=libcvcdb$soversion
printf 'Source: cvcdb\n\nPackage: %s\nArchitecture: any\n\nPackage: cvcdb\nArchitecture: any\n' \
  "$lib" >debian/control

stage() {  # component package
  DESTDIR="$work/debian/$2" cmake --install "$build" --prefix /usr --component "$1" >/dev/null
  [ -d "debian/$2/usr" ] || return 1
  find "debian/$2" -type d -exec chmod 0755 {} +
  find "debian/$2" -type f -exec chmod 0644 {} +
  find "debian/$2" -type f | while read -r file; do
    case $file in
    */usr/bin/*)
      strip --remove-section=.comment --remove-section=.note "$file"
      chmod 0755 "$file" ;;
    *.so.*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
    *.a) strip --strip-debug --remove-section=.comment --remove-section=.note \
      --enable-deterministic-archives "$file" ;;
    */man/man*/*) gzip -9n "$file" ;;
    esac
  done
  doc="debian/$2/usr/share/doc/$2"
  mkdir -p "$doc"
  cp "$root/packaging/debian/copyright" "$doc/copyright"
  gzip -9nc "$root/packaging/debian/changelog" >"$doc/changelog.Debian.gz"
  gzip -9nc "$root/CHANGELOG.md" >"$doc/changelog.gz"
  find "$doc" -type f -exec chmod 0644 {} +
  mkdir -p "debian/$2/DEBIAN"
}

depends() {  # package file... : the Depends that dpkg-shlibdeps finds for the files
  # The variable's prefix may not hold a full stop (libcvcdb0.3).
  package=$1 prefix=$(printf '%s' "$1" | tr . -)
  shift
  # -x: a package needs no dependency on itself (libcvcdb_core calls libcvcdb).
  found=$(dpkg-shlibdeps -O -T/dev/null -p"$prefix" -x"$package" "$@") || return 1
  printf '%s\n' "$found" | sed -n "s/^$prefix:Depends=//p"
}

control() {  # package architecture section depends description-file [field...]
  package=$1 architecture=$2 section=$3 depends=$4 description=$5
  shift 5
  {
    echo "Package: $package"
    [ "$package" = cvcdb ] || echo "Source: cvcdb"
    echo "Version: $debversion"
    echo "Architecture: $architecture"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "debian/$package" | cut -f1)"
    echo "Depends: $depends"
    for field in "$@"; do echo "$field"; done
    echo "Section: $section"
    echo "Priority: optional"
    cat "$description"
  } >"debian/$package/DEBIAN/control"
}

build_package() {  # package architecture
  (cd "debian/$1" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"debian/$1/DEBIAN/md5sums"
  chmod 0644 "debian/$1/DEBIAN"/*
  for script in preinst postinst prerm postrm; do
    [ ! -f "debian/$1/DEBIAN/$script" ] || chmod 0755 "debian/$1/DEBIAN/$script"
  done
  dpkg-deb --root-owner-group --build "debian/$1" "$out/$1_${debversion}_$2.deb" >/dev/null
  echo "$out/$1_${debversion}_$2.deb"
}

description() {  # file synopsis, then the long description on standard input
  { echo "Description: $2"; fold -s -w 72 | sed 's/ *$//; s/^/ /'; } >"$1"
}
about="cvcdb keeps a database of configurations, each named by a product version \
and holding one record per application, for handheld devices: it loads, saves, \
merges and queries such database files."

# The runtime libraries, each with its shlibs and symbols, and the ldconfig
# trigger. Each is named by its soname without ".so.", its version after.
# libcvcdb_core is the core's C interface, which the Python package loads.
RUNTIME_LIBRARIES="libcvcdb libcvcdb_core"
stage Runtime $lib
: >"debian/$lib/DEBIAN/shlibs"
: >"debian/$lib/DEBIAN/symbols"
sofiles=""
for name in $RUNTIME_LIBRARIES; do
  so=$(cd "debian/$lib" && find usr -name "$name.so.$soversion.*" -type f)
  [ -n "$so" ] || { echo "$name.so.$soversion.* is not installed" >&2; exit 1; }
  sofiles="$sofiles debian/$lib/$so"
  echo "$name $soversion $lib (>= $version)" >>"debian/$lib/DEBIAN/shlibs"
  {
    echo "$name.so.$soversion $lib #MINVER#"
    echo "* Build-Depends-Package: libcvcdb-dev"
    nm -D --defined-only "debian/$lib/$so" | awk '$2 == "T" { print $3 }' | LC_ALL=C sort |
      sed "s/\$/@Base $version/; s/^/ /"
  } >>"debian/$lib/DEBIAN/symbols"
done
echo "activate-noawait ldconfig" >"debian/$lib/DEBIAN/triggers"
printf '%s\nThis package holds the shared libraries: libcvcdb, and libcvcdb_core, the C interface of the core of the tool.\n' "$about" |
  description "$work/d-lib" "configuration database library for handheld devices"
# shellcheck disable=SC2086
libdepends=$(depends $lib $sofiles)
control $lib "$arch" libs "$libdepends" "$work/d-lib" "Multi-Arch: same"
build_package $lib "$arch"

dev=libcvcdb-dev
stage Development $dev
printf '%s\nThis package holds the headers, the static library and the files that CMake (find_package) and pkg-config find it by.\n' "$about" |
  description "$work/d-dev" "configuration database library for handheld devices - development files"
# A static link needs the C++ library of the compiler that built it.
cxxdev=$(dpkg-query -S "$(g++ -print-file-name=libstdc++.so)" | sed 's/:.*//' | head -n 1)
control $dev "$arch" libdevel "$lib (= $debversion), $cxxdev | libstdc++-dev" "$work/d-dev" \
  "Multi-Arch: same"
build_package $dev "$arch"

tool=cvcdb
stage Tool $tool
printf '%s\nThis package holds the command-line tool, which shows, exports, imports, inspects, compares, merges and edits database files from a desktop and in scripts, with its manual page and completions for bash, zsh and fish.\n' "$about" |
  description "$work/d-tool" "inspect, build and edit cvcdb configuration database files"
tooldepends=$(depends $tool "debian/$tool/usr/bin/cvcdb")
control $tool "$arch" utils "$tooldepends" "$work/d-tool" "Multi-Arch: foreign"
build_package $tool "$arch"

python=python3-cvcdb
if stage Python $python; then
  printf '%s\nThis package holds the Python 3 module, which calls the shared library.\n' "$about" |
    description "$work/d-python" "configuration database library for handheld devices - Python 3"
  control $python all python "python3:any, $lib (= $debversion)" "$work/d-python"
  # Compiled on install and cleaned before removal, as dh_python3 does it,
  # so that a purge leaves no __pycache__ behind.
  cat >"debian/$python/DEBIAN/postinst" <<EOF
#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
	py3compile -p $python
fi
EOF
  cat >"debian/$python/DEBIAN/prerm" <<EOF
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
	py3clean -p $python
else
	dpkg -L $python | sed -En -e '/^(.*)\/(.+)\.py\$/s,,rm "\1/__pycache__/\2".*,e'
	find /usr/lib/python3/dist-packages/ -type d -name __pycache__ -empty -print0 |
		xargs --null --no-run-if-empty rmdir
fi
EOF
  build_package $python all
fi
