#!/usr/bin/env bash
# Whole-process timings of the messages readers on a generated store of 200,000 messages in
# 2,000 chats, against the search floor (the same statement stepped and every text decoded,
# nothing else), in one hyperfine run; then the in-process counts of statements and rows.
#   bench/messages/run_messages_bench.sh [build-dir]   (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
head=$("$build/bench/messages/messages_bench_store" "$home")
apple="$build/native/bridge/olvex-apple"
export HOME=$home TZ=UTC
hyperfine --warmup 3 --min-runs 20 -N \
  -n floor "$build/bench/messages/messages_floor $home" \
  -n 'search quokka' "$apple messages search quokka" \
  -n 'chats' "$apple messages chats" \
  -n 'since --rowid (1,500 new rows)' "$apple messages since --rowid $((head - 1500)) --include-self" \
  -n 'since --rowid (1,500 new rows, limit 200)' \
     "$apple messages since --rowid $((head - 1500)) --include-self --limit 200"
"$build/bench/messages/messages_bench" --benchmark_counters_tabular=true
