#!/bin/sh
# Installs the Debian packages that building and testing cvcdb needs, when
# they are missing. As root it uses apt-get; otherwise it names what to install.
set -eu

# acl: the tests set and read the access ACLs that a save keeps; jq: the
# documentation's examples (tests/docs) pipe the tool's JSON into it.
packages="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev \
libcli11-dev nlohmann-json3-dev pkg-config dpkg-dev file zsh fish acl jq"
# Checking the Debian packages (make consumers).
[ "${CVCDB_PACKAGING:-0}" = 1 ] && packages="$packages lintian"
# The Python package's tests, its wheel (pip, setuptools and wheel), a
# fresh venv that installs it (venv), and the fleet example's Dask.
packages="$packages python3 python3-pytest python3-hypothesis python3-pip python3-setuptools \
python3-wheel python3-venv python3-dask"
# The ARM and Windows builds under qemu and Wine, and the Windows zip, which
# its check unpacks (unzip).
[ "${CVCDB_CROSS:-0}" = 1 ] && packages="$packages g++-arm-linux-gnueabihf qemu-user \
g++-mingw-w64-x86-64 wine64 binutils-mingw-w64-x86-64 googletest groff-base unzip"
# The browser page: emscripten (with the acorn module that its optimiser
# needs), and headless Chromium driven by Selenium for its tests, with a font.
[ "${CVCDB_WEB:-0}" = 1 ] && packages="$packages emscripten node-acorn googletest chromium \
chromium-driver python3 python3-selenium fonts-dejavu-core"
# npm, for axe-core below, unless a Node.js that carries its own is there.
[ "${CVCDB_WEB:-0}" = 1 ] && ! command -v npm >/dev/null && packages="$packages npm"

# axe-core, which the page's tests run inside the page to check its
# accessibility, from the npm registry into a folder of its own.
AXE_DIR=/usr/local/share/cvcdb-web-test
AXE_VERSION=4.10.2
install_axe() {
  [ "${CVCDB_WEB:-0}" = 1 ] || return 0
  [ -f "$AXE_DIR/node_modules/axe-core/axe.min.js" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "cvcdb's page tests need axe-core; as root: npm install --prefix $AXE_DIR axe-core@$AXE_VERSION" >&2
    return 1
  fi
  echo "Installing axe-core $AXE_VERSION into $AXE_DIR"
  npm install --no-audit --no-fund --prefix "$AXE_DIR" "axe-core@$AXE_VERSION"
}

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
if [ -z "$missing" ]; then
  install_axe
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "cvcdb needs these Debian packages; install them as root:" >&2
  echo "  apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
install_axe
