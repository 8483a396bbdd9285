#!/usr/bin/env bash
# Whole-process time of `calendar update --title` of one event in a file of many, for two builds
# side by side: what finding the event's lines costs as the file grows.
#   bench/calendar/run_text_edit_bench.sh <olvex-apple A> <olvex-apple B> [events [hyperfine options...]]
# (Release builds are what the numbers mean)
set -euo pipefail
a=$1 b=$2 events=${3:-2000}
shift $(($# < 3 ? $# : 3))
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=Europe/Berlin
dir="$root/Library/Calendars/Local/work"
mkdir -p "$dir"
{
  printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n'
  printf 'BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n'
  printf 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n'
  printf 'END:STANDARD\r\nEND:VTIMEZONE\r\n'
  for ((i = 0; i < events; i++)); do
    day=$(printf '%02d%02d' $((i % 12 + 1)) $((i % 28 + 1)))
    printf 'BEGIN:VEVENT\r\nUID:ev-%d\r\nDTSTAMP:20260101T000000Z\r\n' "$i"
    printf 'DTSTART;TZID=Europe/Berlin:2026%sT100000\r\n' "$day"
    printf 'DTEND;TZID=Europe/Berlin:2026%sT110000\r\n' "$day"
    printf 'SUMMARY:Event %d\r\nEND:VEVENT\r\n' "$i"
  done
  printf 'END:VCALENDAR\r\n'
} >"$dir/big.ics"
middle=$((events / 2))
hyperfine --warmup 2 --runs 15 "$@" \
  -n A "HOME=$root $a calendar update ev-$middle --title A" \
  -n B "HOME=$root $b calendar update ev-$middle --title B"
