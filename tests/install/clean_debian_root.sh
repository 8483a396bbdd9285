#!/usr/bin/env bash
# Installs the Debian package of olvex-apple with apt into a clean, minimal Debian root and runs
# it there as a user would: every command answers, with the zone files and without them, and
# `man olvex-apple` shows the usage. A step run by hand, as root (debootstrap, chroot and mount
# need it) and with a Debian mirror reachable:
#
#   cmake --preset package && cmake --build --preset package
#   (cd build/package && cpack -G DEB)
#   tests/install/clean_debian_root.sh build/package/olvex-apple_1_amd64.deb
#
# The minimal root (debootstrap --variant=minbase, of this system's release) is made once into
# build/debian-root (or $OLVEX_DEBIAN_ROOT) and copied afresh for every run; each command is
# printed with its output and exit status, and the run fails at the first answer that is wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."

[[ $# -eq 1 && -f $1 ]] || { echo "usage: $0 PACKAGE.deb" >&2; exit 64; }
[[ $(id -u) -eq 0 ]] || { echo "$0: debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
deb=$(realpath "$1")
base=${OLVEX_DEBIAN_ROOT:-build/debian-root}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=${OLVEX_DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [[ ! -x $base/usr/bin/apt-get ]]; then
  echo "== debootstrap --variant=minbase $suite $base $mirror"
  rm -rf "$base"
  debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$base.log" 2>&1 ||
    { cat "$base.log" >&2; exit 1; }
fi
root=$(mktemp -d /tmp/olvex-debian-root.XXXXXX)
trap 'rm -rf "$root"' EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

# A command in the root, in a mount namespace of its own with /proc mounted, with nothing of
# this machine's environment.
in_root() {
  unshare --mount --fork sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$root" \
    /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/home/user LANG=C.UTF-8 \
    TZ="${tz:-Europe/Berlin}" "$@"
}
failed=0
# Runs a command in the root, prints it, its output and its status; `expect` is a text the
# output must hold.
step() {
  local expect=$1
  shift
  echo "\$ $*"
  local out status=0
  out=$(in_root "$@" 2>&1) || status=$?
  printf '%s\n[exit %d]\n' "$out" "$status"
  if [[ $out != *"$expect"* ]]; then
    echo "!! expected the output to hold: $expect"
    failed=1
  fi
}

echo "== apt-get install $package"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "$package" man-db
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' olvex-apple

in_root mkdir -p /home/user/Library/Calendars/Local/work /home/user/Library/Reminders/Local/errands \
  "/home/user/Library/Application Support/AddressBook/Local"
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;;\r\nTEL:+44 20 7946 0000\r\nEND:VCARD\r\n' \
  >"$root/home/user/Library/Application Support/AddressBook/Local/ada.vcf"

run_commands() {
  step "olvex-apple 1" olvex-apple --version
  step '"calendar":"granted"' olvex-apple status
  step '"title":"Lunch"' olvex-apple calendar create --title Lunch --start 2027-01-09T10:00
  step '"start":"2027-01-09T10:00:00+01:00"' olvex-apple calendar events --from 2027-01-01 --to 2027-02-01
  step '"title":"Pay"' olvex-apple reminders create --title Pay --due 2027-07-09T17:30
  step '"due":"2027-07-09T17:30:00+02:00"' olvex-apple reminders list
  step '"Ada Lovelace"' olvex-apple contacts search ada
  step '"error":"not_found"' olvex-apple --modes notes=read notes folders
  step '"result":{}' sh -c 'echo "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}" | olvex-apple mcp'
}

echo "== with the zone files"
in_root test -e /usr/share/zoneinfo/Europe/Berlin
run_commands
echo "== without the zone files"
in_root sh -c 'rm -rf /usr/share/zoneinfo /home/user/Library/Calendars/Local/work/* /home/user/Library/Reminders/Local/errands/*'
in_root sh -c '! test -e /usr/share/zoneinfo/Europe/Berlin'
run_commands

echo "== man olvex-apple"
step "olvex-apple calendar events [--from WHEN]" sh -c 'MANWIDTH=80 man olvex-apple'

((failed == 0)) || { echo "== some answers were wrong" >&2; exit 1; }
echo "== olvex-apple installs with apt and answers in a clean Debian root"
