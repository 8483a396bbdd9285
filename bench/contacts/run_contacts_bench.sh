#!/usr/bin/env bash
# Whole-process timings of contacts search on a generated address book of 10,000 contacts, by
# name, email and phone, against khard's list and email of the same query, in one hyperfine
# run; then messages chats over the messages benchmark store with that address book and with
# an empty one (the cost of naming 2,000 chats from one reading of all contacts).
#   bench/contacts/run_contacts_bench.sh [build-dir]   (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
home=$(mktemp -d)
empty=$(mktemp -d)
trap 'rm -rf "$home" "$empty"' EXIT
"$build/bench/contacts/contacts_bench_book" "$home"
"$build/bench/messages/messages_bench_store" "$home" >/dev/null
mkdir -p "$empty/Library/Messages"
cp "$home/Library/Messages/chat.db" "$empty/Library/Messages/"
book="$home/Library/Application Support/AddressBook"
cat >"$home/khard.conf" <<CONF
[addressbooks]
[[iCloud]]
path = $book/iCloud
[[khard]]
path = $book/khard
[general]
editor = /bin/false
merge_editor = /bin/false
[vcard]
skip_unparsable = yes
CONF
apple="$build/native/bridge/olvex-apple"
khard="khard -c $home/khard.conf"
export HOME=$home TZ=UTC LANG=C.UTF-8
hyperfine --warmup 1 --min-runs 5 -N \
  -n 'olvex search ortega (name)' "$apple contacts search ortega" \
  -n 'khard list ortega' "$khard list ortega" \
  -n 'olvex search friend420@example.com' "$apple contacts search friend420@example.com" \
  -n 'khard email friend420@example.com' "$khard email friend420@example.com" \
  -n 'olvex search "+1 415 000 4242" (phone)' "$apple contacts search '+1 415 000 4242'" \
  -n 'khard list 4242' "$khard list 4242"
hyperfine --warmup 3 --min-runs 20 -N \
  -n 'messages chats, 10,000 contacts' "$apple messages chats" \
  -n 'messages chats, empty address book' "env HOME=$empty $apple messages chats"
