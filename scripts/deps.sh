#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing
# when they are all there. Set SONDREL_APT_UPDATE=1 to refresh the lists first.
set -euo pipefail

# help2man writes the manual pages; desktop-file-utils checks the installed
# desktop entry; dpkg-dev (dpkg-shlibdeps) and lintian
# make and check the .deb (scripts/package.sh); clang and its runtimes build
# the sanitized suite and the fuzz targets; poppler-utils (pdfinfo) opens the
# certificates' PDFs in the tests.
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev qt6-base-dev fonts-liberation2
  python3-serial ser2net help2man desktop-file-utils dpkg-dev lintian poppler-utils)

# The sanitizers' runtimes are packaged per release: for the clang it ships
# by default, under the version's name, under a name of its own, or (before
# they were split off) within clang's own packages.
os_id= os_version=
if [[ -r /etc/os-release ]]; then
  os_id=$(. /etc/os-release && echo "${ID:-}")
  os_version=$(. /etc/os-release && echo "${VERSION_ID:-}")
fi
case "$os_id:$os_version" in
debian:12 | debian:13) packages+=(libclang-rt-dev) ;;
ubuntu:22.04) ;;
ubuntu:24.04) packages+=(libclang-rt-18-dev) ;;
*) rt=rt ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
# Elsewhere, whatever the runtimes' package is called, clang has them when
# it links a sanitized program.
if [[ ${rt:-} ]] && ! { command -v clang >/dev/null &&
  echo 'int main() { return 0; }' | clang -fsanitize=address,undefined -x c - -o /dev/null 2>/dev/null; }; then
  missing+=("clang's sanitizer runtimes")
fi

if ((${#missing[@]} == 0)) && [[ "${SONDREL_APT_UPDATE:-0}" != 1 ]]; then
  exit 0
fi

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
if [[ ${rt:-} ]]; then
  # The name of the default clang's runtime if this release has one, else
  # the one named after that clang's version; none when neither is known.
  if apt-cache show libclang-rt-dev >/dev/null 2>&1; then
    packages+=(libclang-rt-dev)
  else
    clang_version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]\+\)$/\1/p' | head -n1)
    if [[ $clang_version ]] && apt-cache show "libclang-rt-$clang_version-dev" >/dev/null 2>&1; then
      packages+=("libclang-rt-$clang_version-dev")
    fi
  fi
fi
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
