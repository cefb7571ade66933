#!/usr/bin/env bash
# Runs the README's two commands, scripts/run.sh (unattended: there is no
# display) and scripts/test.sh, on fresh minimal Debian systems made with
# debootstrap, one after the other, in a copy of the working tree (its
# tracked and unignored files), and reports each command's time and result.
# Exits non-zero if any of them fails. Needs root; Debian 12 (bookworm) and
# 13 (trixie) unless the releases' code names are given as arguments.
#
# The systems come from the archive this machine's apt reads (its entries for
# its own release, put to the other release's name), or SONDREL_FRESH_MIRROR.
# Base systems are kept as tarballs in SONDREL_FRESH_CACHE (default
# /var/cache/sondrel-fresh) and made anew when a week old; the check works
# without them. Logs go to build-fresh/RELEASE/.
set -euo pipefail
cd "$(dirname "$0")/.."

releases=("$@")
((${#releases[@]})) || releases=(bookworm trixie)
cache="${SONDREL_FRESH_CACHE:-/var/cache/sondrel-fresh}"
logs="$PWD/build-fresh"

fail() {
  echo "fresh-check.sh: $*" >&2
  exit 1
}

[[ "$(id -u)" -eq 0 ]] || fail "needs root (debootstrap, chroot)"
if ! command -v debootstrap >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi

host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
host_id=$(. /etc/os-release && echo "${ID:-}")

# This machine's apt entries as "URI suite components" lines, from both the
# one-line and the deb822 format.
apt_entries() {
  local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      line = $i " " $(i + 1)
      for (j = i + 2; j <= NF && $j !~ /^#/; j++) line = line " " $j
      print line
    }' "${files[@]}" 2>/dev/null || true
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      types = uris = suites = comps = ""; enabled = "yes"
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^[ \t]*#/) continue
        split($i, kv, ":"); key = tolower(kv[1]); value = substr($i, length(kv[1]) + 2)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "components") comps = value
        else if (key == "enabled") enabled = tolower(value)
      }
      if (types !~ /(^| )deb( |$)/ || enabled == "no") next
      nu = split(uris, u, " "); ns = split(suites, s, " ")
      for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a] " " s[b] " " comps
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
}

# The entries of this machine's own release, with the release's name
# replaced: its suites, updates and security updates from the same archives.
sources_for() {
  local release="$1" uri suite comps
  if [[ ${SONDREL_FRESH_MIRROR:-} ]]; then
    echo "deb $SONDREL_FRESH_MIRROR $release main"
    return
  fi
  # Another distribution's archive holds no Debian.
  [[ $host_codename && $host_id == debian ]] || return 0
  while read -r uri suite comps; do
    case "$suite" in
    "$host_codename" | "$host_codename"-*) echo "deb $uri $release${suite#"$host_codename"} ${comps:-main}" ;;
    esac
  done < <(apt_entries)
}

# The archive's settings that a system reached through it needs as well (an
# archive that serves a fixed date, a proxy).
apt_settings() {
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy)' || true
}

# Makes a fresh base system of the release in $1, from the cache if it is
# there and new enough.
make_base() {
  local release="$1" root="$2" mirror
  local tarball="$cache/$release-minbase.tar.gz"
  if [[ -f $tarball && -n "$(find "$tarball" -mtime -7)" ]]; then
    tar -C "$root" -xzf "$tarball"
    return
  fi
  mirror=$(sources_for "$release" | awk -v r="$release" '$3 == r { print $2; exit }')
  [[ $mirror ]] || fail "no archive for $release: this machine's apt names no Debian one for its own release; set SONDREL_FRESH_MIRROR"
  debootstrap --variant=minbase "$release" "$root" "$mirror" >"$logs/$release/debootstrap.log" 2>&1 ||
    fail "$release: debootstrap failed, see $logs/$release/debootstrap.log"
  if mkdir -p "$cache" 2>/dev/null; then
    tar -C "$root" -czf "$tarball.new" . && mv "$tarball.new" "$tarball" || rm -f "$tarball.new"
  fi
}

# Runs a command of the tree's inside the system, as a user would on a
# console: root, no display, a plain environment.
run_inside() {
  local root="$1" log="$2"
  shift 2
  unshare --mount --pid --fork --propagation private bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/sondrel && \"\$@\"" bash "$@"' bash "$root" "$@" >"$log" 2>&1
}

# The mounts live in a namespace of their own that ends with the command;
# a system with anything still mounted in it is left where it is.
remove_system() {
  if grep -qF " $1/" /proc/self/mountinfo; then
    echo "fresh-check.sh: $1 still has mounts, left in place" >&2
    return 1
  fi
  rm -rf "$1"
}

tree=$(mktemp)
work=()
cleanup() {
  rm -f "$tree"
  local root
  for root in "${work[@]}"; do
    [[ -d $root ]] && remove_system "$root"
  done
  return 0
}
trap cleanup EXIT
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  tar --null -T - -czf "$tree"

results=()
status=0
for release in "${releases[@]}"; do
  mkdir -p "$logs/$release"
  root=$(mktemp -d /var/tmp/sondrel-fresh-XXXXXX)
  work+=("$root")
  start=$SECONDS
  echo "fresh-check.sh: $release: making a minimal system in $root"
  make_base "$release" "$root"
  sources_for "$release" >"$root/etc/apt/sources.list"
  rm -f "$root"/etc/apt/sources.list.d/*
  apt_settings >"$root/etc/apt/apt.conf.d/90sondrel-fresh"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/root/sondrel"
  tar -C "$root/root/sondrel" -xzf "$tree"
  results+=("$release: base system $((SECONDS - start)) s")
  echo "fresh-check.sh: ${results[-1]}"
  for command in run test; do
    echo "fresh-check.sh: $release: scripts/$command.sh ..."
    start=$SECONDS
    if run_inside "$root" "$logs/$release/$command.log" "scripts/$command.sh"; then
      result=passed
    else
      result="FAILED (exit $?, see $logs/$release/$command.log)"
      status=1
    fi
    results+=("$release: scripts/$command.sh $result in $((SECONDS - start)) s")
    echo "fresh-check.sh: ${results[-1]}"
  done
  remove_system "$root" || status=1
done

echo "fresh-check.sh:"
printf '  %s\n' "${results[@]}"
exit "$status"
