#!/usr/bin/env bash
# Whole-process timings of `calendar events` over a month and `reminders list` on a generated
# store of 5,000 events (200 series, 50 with moved occurrences) and 2,000 reminders, against
# `khal list` of the same month (cache warm) and `todoman list`, in one hyperfine run.
#   bench/calendar/run_calendar_bench.sh [build-dir [hyperfine options...]]
# (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
shift || true
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$build/bench/calendar/calendar_bench_store" "$home"
apple="$build/native/bridge/olvex-apple"
export HOME=$home TZ=Europe/Berlin
khal -c "$home/khal.conf" list 2026-11-01 30d >/dev/null   # fills khal's cache
todoman --config "$home/todoman.py" list >/dev/null        # and todoman's
# The host's calls (first 50 records), and the same with up to 500 records printed.
hyperfine --warmup 3 --min-runs 20 -N \
  -n 'olvex-apple calendar events (a month)' \
  "$apple calendar events --from 2026-11-01 --to 2026-11-30" \
  -n 'olvex-apple calendar events (a month, --limit 500)' \
  "$apple calendar events --from 2026-11-01 --to 2026-11-30 --limit 500" \
  -n 'khal list (a month, cache warm)' "khal -c $home/khal.conf list 2026-11-01 30d" \
  -n 'olvex-apple reminders list' "$apple reminders list" \
  -n 'olvex-apple reminders list --limit 500' "$apple reminders list --limit 500" \
  -n 'todoman list' "todoman --config $home/todoman.py list" \
  "$@"
echo "Files opened below Library/ by --version and status (none expected):"
for words in "--version" "status"; do
  strace -f -e trace=open,openat -o "$home/trace" "$apple" $words >/dev/null || true
  printf '  %s: %s\n' "$words" "$(grep -c "$home/Library/\(Calendars\|Reminders\)" "$home/trace" || true)"
done
