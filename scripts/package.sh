#!/usr/bin/env bash
# Builds the .deb from the release build (the "release" preset of
# CMakePresets.json) and checks it: what it must carry, its version against
# the changelog, and lintian, which fails the run on any error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
rm -f build-release/sondrel_*.deb
cpack --preset release
debs=(build-release/sondrel_*.deb)
deb=${debs[0]}

fail() {
  echo "package.sh: $deb: $*" >&2
  exit 1
}

version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(dpkg-parsechangelog -l data/debian/changelog -S Version)
[[ $version == "$changelog_version" ]] ||
  fail "version $version, but the changelog's newest entry is $changelog_version"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/sondrel ./usr/bin/sondrel-sim \
  ./usr/share/man/man1/sondrel.1.gz ./usr/share/man/man1/sondrel-sim.1.gz \
  ./usr/share/bash-completion/completions/sondrel ./usr/share/bash-completion/completions/sondrel-sim \
  ./usr/share/doc/sondrel/copyright ./usr/share/doc/sondrel/changelog.Debian.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path is missing"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in sondrel sondrel-sim; do
  if readelf -S "$unpacked/usr/bin/$program" | grep -q '\.symtab'; then
    fail "usr/bin/$program is not stripped"
  fi
  bash -n "$unpacked/usr/share/bash-completion/completions/$program" ||
    fail "the bash completion of $program does not parse"
done

lintian --fail-on error --display-info "$deb"
echo "package.sh: $deb is good"
