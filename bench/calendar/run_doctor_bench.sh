#!/usr/bin/env bash
# `olvex-apple doctor` on stores the size of a real account (account_store: 1k and 5k events with
# 500 and 2k to-dos), beside a warm month of `calendar events` and `reminders list` and the floor
# of reading every file of both stores. Medians of interleaved runs (hyperfine).
#   bench/calendar/run_doctor_bench.sh [build-dir]   (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
apple="$build/native/bridge/olvex-apple"
floor="$build/bench/calendar/store_floor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin LANG=C.UTF-8

median() {  # the median wall time of a command in milliseconds (its exit status ignored)
    hyperfine -N -i --warmup 2 --min-runs 10 --style none --export-json "$work/t.json" "$1" \
        >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/t.json"
}

printf '| %-6s | %9s | %13s | %14s | %16s |\n' events doctor "events, month" "reminders list" "read every file"
for size in "1000 500" "5000 2000"; do
    set -- $size
    export HOME="$work/home-$1"
    mkdir -p "$HOME"
    "$build/bench/calendar/account_store" "$HOME" "$1" "$2"
    "$apple" calendar events --from 2026-11-01 --to 2026-11-30 >/dev/null
    "$apple" reminders list >/dev/null
    read=$(python3 -c "print(round($(median "$floor read $HOME/Library/Calendars") + $(median "$floor read $HOME/Library/Reminders"), 1))")
    printf '| %-6s | %9s | %13s | %14s | %16s |\n' "$1" "$(median "$apple doctor")" \
        "$(median "$apple calendar events --from 2026-11-01 --to 2026-11-30")" \
        "$(median "$apple reminders list")" "$read"
done
