#!/usr/bin/env bash
# Whole-process time and peak memory of `calendar events` over calendars of hostile recurrence
# rules, each case a HOME of its own: rules that never occur, rare ones, dense ones, one event
# with 200 rules by the second, and collections large enough to spend a listing's budget; then
# an ordinary calendar with and without 100 files of impossible monthly and yearly rules.
#   bench/calendar/run_rule_budget_bench.sh [build-dir [hyperfine options...]]
# (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
shift || true
apple="$build/native/bridge/olvex-apple"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=Europe/Berlin

# event <home> <uid> <DTSTART line> <RRULE value>...
event() {
  local dir="$1/Library/Calendars/Local/work" uid=$2 start=$3
  shift 3
  mkdir -p "$dir"
  {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\n'
    printf 'UID:%s\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%s\r\n%s\r\n' "$uid" "$uid" "$start"
    for rule in "$@"; do printf 'RRULE:%s\r\n' "$rule"; done
    printf 'END:VEVENT\r\nEND:VCALENDAR\r\n'
  } >"$dir/$uid.ics"
}

start='DTSTART;TZID=Europe/Berlin:20200101T100000'
event "$root/never" never "$start" 'FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30'
event "$root/leap-day" leap-day "$start" 'FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1'
event "$root/lattice" lattice "$start" 'FREQ=SECONDLY;INTERVAL=2;BYSECOND=7'
rules=()
for i in $(seq 1 200); do rules+=("FREQ=SECONDLY;INTERVAL=$i"); done
event "$root/ticks" ticks "$start" "${rules[@]}"
for i in $(seq 1 200); do event "$root/files" "ticks-$i" "$start" 'FREQ=SECONDLY'; done
for i in $(seq 1 100); do event "$root/spent" "lattice-$i" "$start" 'FREQ=SECONDLY;INTERVAL=2;BYSECOND=7'; done

month=(calendar events --from 2026-11-01 --to 2026-11-30)
years=(calendar events --from 2026-01-01 --to 2029-12-28)
cases=(
  "never: a rule that never occurs, four years|never|${years[*]}"
  "leap-day: day 366 in January, four years|leap-day|${years[*]}"
  "lattice: every other second on second 7, four years|lattice|${years[*]}"
  "ticks: one event with 200 rules by the second, a month|ticks|${month[*]}"
  "files: 200 files with a rule by the second, a month|files|${month[*]}"
  "spent: 100 files of every other second on second 7, a month|spent|${month[*]}"
)
args=()
for c in "${cases[@]}"; do
  IFS='|' read -r name home words <<<"$c"
  args+=(-n "$name" "env HOME=$root/$home $apple $words")
done
hyperfine --warmup 1 --min-runs 5 -N "${args[@]}" "$@"

# Impossible monthly and yearly rules beside an ordinary calendar: 1,000 events (account_store)
# alone and with 100 files of ten kinds of monthly or yearly rules that never occur (some the
# quick test knows, some only the walk finds), a month's listing of each and its floors.
store="$build/bench/calendar/account_store" floor="$build/bench/calendar/store_floor"
"$store" "$root/plain" 1000 10 >/dev/null
"$store" "$root/impossible" 1000 10 >/dev/null
impossible=(
  'FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=-1MO' 'FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30'
  'FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=4,6,9,11' 'FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3'
  'FREQ=MONTHLY;BYMONTHDAY=-31;BYMONTH=2;BYSETPOS=1' 'FREQ=YEARLY;BYWEEKNO=1;BYMONTH=6'
  'FREQ=YEARLY;BYWEEKNO=20;BYMONTHDAY=1;BYMONTH=1' 'FREQ=YEARLY;BYYEARDAY=1;BYDAY=53MO'
  'FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1;BYYEARDAY=200' 'FREQ=YEARLY;BYDAY=1SU;BYMONTHDAY=20;BYHOUR=9'
)
for i in $(seq 0 99); do
  event "$root/impossible" "never-$i" "$start" "${impossible[$((i % 10))]}"
done
month="calendar events --from 2026-11-01 --to 2026-11-30"
hyperfine --warmup 2 --min-runs 10 -N --export-json "$root/impossible.json" \
  -n 'plain: 1,000 events, a month' "env HOME=$root/plain $apple $month" \
  -n 'impossible: the same and 100 files of impossible monthly or yearly rules, a month' \
  "env HOME=$root/impossible $apple $month" \
  -n 'floor: read every file of the impossible store' \
  "$floor read $root/impossible/Library/Calendars" "$@"
jq -r '.results | "impossible / plain: \(.[1].median / .[0].median * 100 | round / 100)x (medians)"' \
  "$root/impossible.json"
echo "Peak memory (maximum resident set size):"
for c in "${cases[@]}"; do
  IFS='|' read -r name home words <<<"$c"
  # shellcheck disable=SC2086
  kb=$( { HOME=$root/$home /usr/bin/time -f '%M' "$apple" $words >/dev/null; } 2>&1 | tail -1)
  printf '  %s: %s MB\n' "${name%%:*}" "$((kb / 1024))"
done

# A week five years ahead at 50,000 events, with 300 monthly and yearly series that end by
# COUNT before it: the files the listing reads once the summaries are kept (a file whose series
# ends before the week should not be among them), against the files of series without an end.
"$store" "$root/ahead" 50000 10 >/dev/null
counted=('FREQ=MONTHLY;COUNT=24' 'FREQ=MONTHLY;BYDAY=-1FR;COUNT=30' 'FREQ=MONTHLY;BYMONTHDAY=31;COUNT=12'
  'FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=40' 'FREQ=YEARLY;COUNT=4'
  'FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU;COUNT=6')
for i in $(seq 0 299); do
  event "$root/ahead" "counted-$i" "$start" "${counted[$((i % 6))]}"
done
week=(calendar events --from 2031-03-03 --to 2031-03-09)
sleep 4   # (a file changed in the last three seconds is not summarised: it may change again)
HOME=$root/ahead "$apple" "${week[@]}" >/dev/null   # leaves the summaries
HOME=$root/ahead strace -f -e trace=openat -o "$root/trace" "$apple" "${week[@]}" >/dev/null
all=$(find "$root/ahead/Library/Calendars" -name '*.ics' | wc -l)
read=$(grep -c '\.ics"' "$root/trace" || true)
# (The series without an end: of every rule line but the zone's own, those without COUNT or
# UNTIL.)
endless=$(grep -r '^RRULE:FREQ=\(WEEKLY\|MONTHLY\)' --include='*.ics' "$root/ahead/Library/Calendars" |
  grep -vc 'COUNT=\|UNTIL=' || true)
counted_read=$(grep -c 'counted-[0-9]*\.ics"' "$root/trace" || true)
echo "A week in March 2031 at 50,000 events: $read of $all files read ($endless series without an end; $counted_read of the 300 counted monthly and yearly series)"

# Long date lists: 100 weekly series, each with a line of 100,000 EXDATE or RDATE values (as
# Outlook writes its exceptions), against the same 100 series without them, a month's listing.
python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
for home, long in (("lists", True), ("no-lists", False)):
    d = os.path.join(root, home, "Library/Calendars/Local/work")
    os.makedirs(d, exist_ok=True)
    for i in range(100):
        name = "EXDATE" if i % 2 else "RDATE"
        lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//EN", "BEGIN:VEVENT",
                 "UID:list-%d" % i, "DTSTAMP:20260101T000000Z", "SUMMARY:list %d" % i,
                 "DTSTART:20200106T%02d0000Z" % (8 + i % 10), "RRULE:FREQ=WEEKLY"]
        if long:
            # Every hour from 2000 on: the values before the window, and some within it.
            values = ",".join("%04d%02d%02dT%02d0000Z" % (2000 + k // 8760, 1 + k // 730 % 12,
                                                         1 + k // 24 % 28, k % 24)
                              for k in range(100000))
            line = name + ":" + values
            lines.append("\r\n ".join(line[j:j + 74] for j in range(0, len(line), 74)))
        lines += ["END:VEVENT", "END:VCALENDAR", ""]
        with open(os.path.join(d, "list-%d.ics" % i), "w", newline="") as f:
            f.write("\r\n".join(lines))
PY
sleep 4   # (files changed in the last three seconds are not summarised)
hyperfine --warmup 2 --min-runs 10 -N --export-json "$root/lists.json" \
  -n 'no-lists: 100 weekly series, a month' "env HOME=$root/no-lists $apple $month" \
  -n 'lists: the same with a 100,000-value EXDATE or RDATE line each, a month' \
  "env HOME=$root/lists $apple $month" \
  -n 'floor: read every file of the lists store' "$floor read $root/lists/Library/Calendars" "$@"
jq -r '.results | "lists / no-lists: \(.[1].median / .[0].median * 100 | round / 100)x (medians)"' \
  "$root/lists.json"

# The lists store on an empty cache (each run from no summaries, as a first run, which keeps
# the lists in the list cache), beside the floor of reading its files: what a first run costs.
hyperfine --warmup 1 --min-runs 10 -N --export-json "$root/lists-cold.json" \
  --prepare "rm -rf $root/lists/Library/Caches" \
  -n 'lists, empty cache' "env HOME=$root/lists $apple $month" \
  --prepare "true" \
  -n 'floor: read every file of the lists store' "$floor read $root/lists/Library/Calendars" "$@"
jq -r '.results | "lists on an empty cache / floor: \(.[0].median / .[1].median * 100 | round / 100)x (medians)"' \
  "$root/lists-cold.json"
