#!/usr/bin/env bash
# Start-up cost: whole olvex-apple processes that must do no work beyond their answer, timed
# against /bin/true in the same run. Usage: bench/startup/run.sh [path/to/olvex-apple]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/release/native/bridge/olvex-apple}
if [[ ! -x $bin ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target olvex-apple
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home TZ=Europe/Berlin

hyperfine -i --warmup 50 --runs 1000 -N --export-markdown "${OUT:-build/startup-bench.md}" \
  -n true "/bin/true" \
  -n version "$bin --version" \
  -n verb-failure "$bin calendar" \
  -n modes-verb-failure "$bin --modes notes=read notes" \
  -n status "$bin status"
cat "${OUT:-build/startup-bench.md}"
