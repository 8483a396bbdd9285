#!/usr/bin/env bash
# Installs the Debian packages that are missing, in two sets:
#
#   scripts/install-deps.sh          building the four programs and the demonstration
#   scripts/install-deps.sh --tests  that, and what the tests, fuzz targets and benchmarks add
#
# apt's and dpkg's output goes to build/install-deps.log: one line says what is being installed
# and where the log is, and the log is shown when the installation fails. A fresh machine (CI
# runs as root) needs nothing by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

build=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev zlib1g-dev libicu-dev nlohmann-json3-dev  # olvex-apple
  libical-dev libphonenumber-dev                           # its calendars and contacts
  libx11-dev libxi-dev libpulse-dev                        # veska-capture, olvex-settings-watch
  libplist-dev libdbus-1-dev                               # olvex-notify
  libnode-dev                                              # its Node-API headers
)
tests=(
  clang libclang-rt-14-dev            # libFuzzer and its sanitizer runtime
  clang-format                        # scripts/format.sh, checked by the test command
  libgtest-dev libgmock-dev libbenchmark-dev
  hyperfine strace
  jq                                  # the benchmark scripts read hyperfine's medians with it
  khal todoman khard                  # the vdir clients the calendar and contacts tests agree with
  radicale vdirsyncer python3         # a CalDAV/CardDAV server, the sync of docs/sync.md, dav.py
  python3-icalendar                   # a third reader of the files the calendar store writes
  python3-dateutil                    # the reference reading of recurrence rules
  nodejs npm                          # the tool-server tests drive it with the MCP SDK
  dbus                                # the addon's tests run a private session bus
  xvfb openbox xdotool x11-utils pulseaudio pulseaudio-utils sox  # the X11 and audio tests
  dpkg-dev file                       # the packaging tests: cpack's Debian package,
  lintian man-db                      # Debian's check of it and the reader of its manual page
)

case ${1:-} in
  "") wanted=("${build[@]}") ;;
  --tests) wanted=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 64 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# A machine that already has Node.js from elsewhere needs no Debian nodejs and npm, and none of
# its headers when that Node.js brought them.
keep() {
  case $1 in
    nodejs | npm) ! { command -v node && command -v npm; } >/dev/null 2>&1 ;;
    libnode-dev) [[ ! -f /usr/include/node/node_api.h ]] ;;
  esac
}
filtered=()
for p in "${missing[@]+"${missing[@]}"}"; do keep "$p" && filtered+=("$p"); done
missing=("${filtered[@]+"${filtered[@]}"}")
((${#missing[@]})) || exit 0

mkdir -p build
log=build/install-deps.log
echo "Installing the Debian packages ${missing[*]} (apt's output: $log)" >&2
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo_cmd[@]}" apt-get update &&
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "Installing the packages failed; $log:" >&2
  cat "$log" >&2
  exit 1
fi
