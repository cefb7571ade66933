#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing
# when they are all there. Set SONDREL_APT_UPDATE=1 to refresh the lists first.
set -euo pipefail

# help2man writes the manual pages; desktop-file-utils checks the installed
# desktop entry; dpkg-dev (dpkg-shlibdeps) and lintian
# make and check the .deb (scripts/package.sh); clang and its runtimes build
# the sanitized suite and the fuzz targets; poppler-utils (pdfinfo) opens the
# certificates' PDFs in the tests.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev qt6-base-dev fonts-liberation2
  python3-serial ser2net help2man desktop-file-utils dpkg-dev lintian poppler-utils)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)) && [[ "${SONDREL_APT_UPDATE:-0}" != 1 ]]; then
  exit 0
fi

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
