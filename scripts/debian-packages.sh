#!/bin/sh
# Makes the Debian packages from a build folder (default build/) into a
# folder (default build/packages), one package from each install component:
#   libcvcdb0      Runtime      the shared libraries (libcvcdb.so.0, libcvcdb_core.so.0)
#   libcvcdb-dev   Development  headers, static library, CMake and pkg-config files
#   cvcdb          Tool         the tool, its man page and shell completions
#   python3-cvcdb  Python       the Python package, when the build has it
# Binaries are stripped as dh_strip strips them; every package carries the
# copyright file and changelog of packaging/debian/. The package version is
# the one at the top of that changelog, whose upstream part must be the
# project's version.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
cd "$work"
# dpkg-shlibdeps reads the packages being built from debian/control and
# their shlibs from debian/PACKAGE/DEBIAN/.
printf 'Source: cvcdb\n\nPackage: libcvcdb0\nArchitecture: any\n\nPackage: cvcdb\nArchitecture: any\n' \
  >debian/control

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
  chmod 0644 "$doc"/*
  mkdir -p "debian/$2/DEBIAN"
}

depends() {  # package file... : the Depends that dpkg-shlibdeps finds for the files
  package=$1
  shift
  found=$(dpkg-shlibdeps -O -T/dev/null -p"$package" -x"$package" "$@") || return 1
  printf '%s\n' "$found" | sed -n "s/^$package:Depends=//p"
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
  dpkg-deb --root-owner-group --build "debian/$1" "$out/$1_${debversion}_$2.deb" >/dev/null
  echo "$out/$1_${debversion}_$2.deb"
}

description() {  # file synopsis, then the long description on standard input
  { echo "Description: $2"; fold -s -w 72 | sed 's/ *$//; s/^/ /'; } >"$1"
}
about="cvcdb keeps a database of configurations, each named by a product version \
and holding one record per application, for handheld devices: it loads, saves, \
merges and queries such database files."

# The runtime library, with its shlibs, symbols and the ldconfig trigger.
lib=libcvcdb0
stage Runtime $lib
so=$(cd "debian/$lib" && find usr -name 'libcvcdb.so.0.*' -type f)
# libcvcdb_core, the core's C interface that the Python package loads.
core=$(cd "debian/$lib" && find usr -name 'libcvcdb_core.so.0.*' -type f)
printf 'libcvcdb 0 %s (>= %s)\nlibcvcdb_core 0 %s (>= %s)\n' $lib "$version" $lib "$version" \
  >"debian/$lib/DEBIAN/shlibs"
{
  for library in $so $core; do
    echo "$(basename "${library%.*.*}") $lib #MINVER#"
    echo "* Build-Depends-Package: libcvcdb-dev"
    nm -D --defined-only "debian/$lib/$library" | awk '$2 == "T" { print $3 }' | LC_ALL=C sort |
      sed "s/\$/@Base $version/; s/^/ /"
  done
} >"debian/$lib/DEBIAN/symbols"
echo "activate-noawait ldconfig" >"debian/$lib/DEBIAN/triggers"
printf '%s\nThis package holds the shared library.\n' "$about" |
  description "$work/d-lib" "configuration database library for handheld devices"
libdepends=$(depends $lib "debian/$lib/$so" ${core:+"debian/$lib/$core"})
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
  build_package $python all
fi
