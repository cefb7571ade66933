#!/usr/bin/env bash
# Builds the two .debs (sondrel, and sondrel-sim for developers) from the
# release build (the "release" preset of CMakePresets.json) and checks them:
# what each must carry and must not, their version against the changelog, the
# manual pages' sections, that a second build elsewhere and later gives the
# same bytes, installing and removing them (the settings a conffile), and
# lintian, which fails the run on any error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SONDREL_JOBS:-$(nproc)}

scripts/deps.sh
build_debs() {
  cmake --preset release
  cmake --build --preset release -j "$jobs"
  rm -f build-release/*.deb
  cpack --preset release
}
build_debs
deb=$(echo build-release/sondrel_*.deb)
sim_deb=$(echo build-release/sondrel-sim_*.deb)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package.sh: $*" >&2
  exit 1
}

changelog_version=$(dpkg-parsechangelog -l data/debian/changelog -S Version)
for d in "$deb" "$sim_deb"; do
  version=$(dpkg-deb -f "$d" Version)
  [[ $version == "$changelog_version" ]] ||
    fail "$d: version $version, but the changelog's newest entry is $changelog_version"
done
[[ $(basename "$deb") == "sondrel_${changelog_version}_amd64.deb" &&
  $(basename "$sim_deb") == "sondrel-sim_${changelog_version}_amd64.deb" ]] ||
  fail "the packages are $deb and $sim_deb, not of $changelog_version"

# has DEB PATH..., lacks DEB PATH...: the paths a package must and must not carry.
has() {
  local d=$1 path
  shift
  for path; do
    dpkg-deb -c "$d" | awk '{print $6}' | grep -qxF "$path" || fail "$d: $path is missing"
  done
}
lacks() {
  local d=$1 path
  shift
  for path; do
    if dpkg-deb -c "$d" | awk '{print $6}' | grep -qxF "$path"; then
      fail "$d: $path belongs to the other package"
    fi
  done
}
program_files=(./usr/bin/sondrel ./usr/share/man/man1/sondrel.1.gz ./usr/share/bash-completion/completions/sondrel
  ./etc/sondrel/sondrel.ini ./lib/udev/rules.d/60-sondrel.rules ./usr/share/sondrel/package/setup.ini
  ./usr/share/doc/sondrel/copyright ./usr/share/doc/sondrel/changelog.Debian.gz)
sim_files=(./usr/bin/sondrel-sim ./usr/share/man/man1/sondrel-sim.1.gz
  ./usr/share/bash-completion/completions/sondrel-sim
  ./usr/share/doc/sondrel-sim/copyright ./usr/share/doc/sondrel-sim/changelog.Debian.gz)
has "$deb" "${program_files[@]}"
lacks "$deb" "${sim_files[@]:0:3}"
has "$sim_deb" "${sim_files[@]}"
lacks "$sim_deb" "${program_files[@]:0:3}"
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles) == /etc/sondrel/sondrel.ini ]] ||
  fail "$deb: /etc/sondrel/sondrel.ini is not its conffile"

dpkg-deb -x "$deb" "$scratch/unpacked"
dpkg-deb -x "$sim_deb" "$scratch/unpacked"
unpacked=$scratch/unpacked
for program in sondrel sondrel-sim; do
  if readelf -S "$unpacked/usr/bin/$program" | grep -q '\.symtab'; then
    fail "usr/bin/$program is not stripped"
  fi
  bash -n "$unpacked/usr/share/bash-completion/completions/$program" ||
    fail "the bash completion of $program does not parse"
  page=$(zcat "$unpacked/usr/share/man/man1/$program.1.gz")
  for section in '"EXIT STATUS"' FILES EXAMPLES; do
    grep -qxF ".SH $section" <<<"$page" || fail "the manual page of $program has no $section"
  done
done
# Every exit code of --help, and no other, in the page's EXIT STATUS.
help_codes=$("$unpacked/usr/bin/sondrel" --help | sed -n '/^Exit codes/,$s/^  \([0-9]\+\)  .*/\1/p')
page_codes=$(zcat "$unpacked/usr/share/man/man1/sondrel.1.gz" |
  sed -n '/^\.SH "EXIT STATUS"/,/^\.SH [^"]/{/^\.TP/{n;p}}')
[[ -n $help_codes && $help_codes == "$page_codes" ]] ||
  fail "sondrel.1's EXIT STATUS lists $(echo $page_codes), --help $(echo $help_codes)"
[[ $("$unpacked/usr/bin/sondrel" --version) == "sondrel 1.00 "* ]] ||
  fail "sondrel --version says $("$unpacked/usr/bin/sondrel" --version)"

# The same source builds the same bytes: again in another folder, a while
# later (the dates inside come from the changelog's newest entry).
mkdir "$scratch/again"
tar -C . --exclude=./.git --exclude='./build*' -cf - . | tar -C "$scratch/again" -xf -
sleep 1
(cd "$scratch/again" && build_debs >"$scratch/again.log" 2>&1) || {
  cat "$scratch/again.log" >&2
  fail "the second build failed"
}
for d in "$deb" "$sim_deb"; do
  cmp "$d" "$scratch/again/$d" || fail "$d differs from the one built again in $scratch/again"
done

# Installed and removed in a dpkg root of their own: the programs' libraries
# are the system's, so dependencies are not looked at there.
root=$scratch/root
admin=$scratch/dpkg
mkdir -p "$root" "$admin/updates" "$admin/info"
touch "$admin/status"
pkg() {
  dpkg --instdir="$root" --admindir="$admin" --force-depends --force-not-root --log=/dev/null "$@" \
    >"$scratch/dpkg.log" 2>&1 || {
    cat "$scratch/dpkg.log" >&2
    fail "dpkg $* failed"
  }
}
state() { dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
pkg -i "$deb"
[[ -x $root/usr/bin/sondrel && -f $root/etc/sondrel/sondrel.ini && ! -e $root/usr/bin/sondrel-sim ]] ||
  fail "sondrel alone does not install its program and settings without the simulator"
pkg -i "$sim_deb"
[[ -x $root/usr/bin/sondrel-sim ]] || fail "sondrel-sim does not install its program"
pkg -r sondrel-sim
[[ ! -e $root/usr/bin/sondrel-sim && -x $root/usr/bin/sondrel ]] ||
  fail "removing sondrel-sim does not leave sondrel alone"
# An administrator's settings outlive a reinstall and a removal; a purge
# takes them.
echo 'Access Word=LOCAL!!!' >>"$root/etc/sondrel/sondrel.ini"
pkg -i "$deb"
grep -qxF 'Access Word=LOCAL!!!' "$root/etc/sondrel/sondrel.ini" || fail "a reinstall replaced the changed settings"
pkg -r sondrel
[[ $(state sondrel) == config-files && ! -e $root/usr/bin/sondrel ]] ||
  fail "sondrel removed is $(state sondrel)"
grep -qxF 'Access Word=LOCAL!!!' "$root/etc/sondrel/sondrel.ini" || fail "removing sondrel took its settings"
pkg -P sondrel
[[ $(state sondrel) == not-installed && ! -e $root/etc/sondrel/sondrel.ini ]] ||
  fail "purging sondrel left its settings"
left=$(find "$root" -mindepth 1 -not -type d)
[[ -z $left ]] || fail "left after every package is gone: $left"

lintian --fail-on error --display-info "$deb" "$sim_deb"
echo "package.sh: $deb and $sim_deb are good"
