#!/usr/bin/env bash
# Builds olvex-apple and runs it on the demonstration HOME (sample notes, conversations, address
# books, calendars and reminders made by the fixture builders), printing each command line with
# what it wrote and its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The release build of olvex-apple alone, with the writer of the demonstration HOME; the
# build's output is shown when it fails.
mkdir -p build
log=build/demo-build.log
echo "Building olvex-apple in build/demo (output: $log)"
if ! { cmake --preset demo &&
  cmake --build --preset demo -j "$(nproc)" --target olvex-apple make-demo-home; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

home="$PWD/build/demo-home"
rm -rf "$home"
build/demo/tests/demo/make-demo-home "$home"
bin="$PWD/build/demo/native/bridge/olvex-apple"

show() {
  printf '\n$ olvex-apple'
  printf ' %q' "$@"
  printf '\n'
  set +e
  HOME="$home" TZ="${TZ:-Europe/Berlin}" "$bin" "$@"
  local status=$?
  set -e
  printf '(exit status %d)\n' "$status"
}

echo "Demonstration HOME: $home"
show status
show doctor
show help
show --version
show calendar
show calendar create --title Lunch
show notes list --limit 0
show messages since --head --rowid 3
show --modes notes=read notes create --title Plan --body "A first line"

# Notes: the folders, the newest notes, a search and one whole note.
show --modes notes=read notes folders
show --modes notes=read notes list --limit 5
show --modes notes=read notes list --query "cafe"
note_id=$(HOME="$home" "$bin" notes list --limit 1 | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')
[[ -n $note_id ]] && show --modes notes=read notes get "$note_id"

# Messages: the chats, one conversation, a search and what is new since a row.
show --modes messages=read messages chats --limit 5
show --modes messages=read messages read "iMessage;+;chat584021963" --limit 4
show --modes messages=read messages search "dinner"
show --modes messages=read messages since --rowid 3 --limit 5

# Contacts: a search by name (without its diacritics), by email and by phone, and one contact.
show contacts search "muller"
show contacts search "team@nordwind.example"
show contacts search "(415) 555-0142"
show contacts get "jonas-berg"

# Calendar: the calendars, a week of events, one occurrence of the weekly meeting, and a
# create, update and delete round trip.
show calendar list
show calendar events --from 2026-11-16 --to 2026-11-24
show calendar get "team-meeting|2026-11-18T14:00:00+01:00"
show calendar get design-review
event_id=$(HOME="$home" TZ="${TZ:-Europe/Berlin}" "$bin" calendar create --title "Coffee with Mia" \
  --start 2026-11-19T10:00 --location "Café Central" --alert 10 | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')
show calendar get "$event_id"
show calendar update "$event_id" --start 2026-11-19T10:30 --notes "Bring the book"
show calendar update "team-meeting|2026-11-24T10:00:00+01:00" --title "Planning" --span future
show calendar delete "$event_id"

# Reminders: the lists, the open reminders, and a create, update, complete and delete round trip.
show reminders lists
show reminders list
show reminders list --completed
reminder_id=$(HOME="$home" TZ="${TZ:-Europe/Berlin}" "$bin" reminders create --title "Buy stamps" \
  --due 2026-11-18T17:00 --list groceries | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')
show reminders update "$reminder_id" --due 2026-11-19T09:00 --priority high
show reminders complete "$reminder_id"
show reminders complete plants
show reminders delete "$reminder_id"
exit 0
