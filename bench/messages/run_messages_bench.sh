#!/usr/bin/env bash
# Whole-process timings of the messages readers on generated stores of 50,000, 200,000, 800,000
# and 3,200,000 messages (2,000 chats; one conversation holds 5/16 of the messages), each command
# beside the same command on the reference statements (messages_reference) on the same store, in
# the same hyperfine run; then the in-process counts of statements and rows (200,000 messages).
#   bench/messages/run_messages_bench.sh [build-dir [messages...]]
# (a Release build is what the numbers mean). The stores are generated once into
# ${OLVEX_BENCH_CACHE:-$HOME/.cache/olvex-bench} and reused; the tables land in its results/.
set -euo pipefail
build=${1:-build/release}
shift || true
if (($#)); then sizes=("$@"); else sizes=(50000 200000 800000 3200000); fi
cache=${OLVEX_BENCH_CACHE:-$HOME/.cache/olvex-bench}
mkdir -p "$cache/results"
apple="$build/native/bridge/olvex-apple"
reference="$build/bench/messages/messages_reference"
for n in "${sizes[@]}"; do
  # v2: the layout of bench_store.cpp; a change there needs a new name.
  home="$cache/messages-v2-$n"
  if [[ ! -s "$home/store-info" ]]; then
    mkdir -p "$home"
    echo "generating $n messages into $home"
    "$build/bench/messages/messages_bench_store" "$home" "$n" >"$home/store-info.tmp"
    mv "$home/store-info.tmp" "$home/store-info"
  fi
  read -r head long <"$home/store-info"
  small='iMessage;-;+14150000001'
  # The reference statements take seconds per call on the large stores.
  if ((n >= 800000)); then runs=(--warmup 1 --runs 3); else runs=(--warmup 2 --min-runs 10); fi
  echo "== $n messages (long conversation: $long)"
  HOME=$home TZ=UTC hyperfine -N "${runs[@]}" --export-json "$cache/results/messages-$n.json" \
    -n 'chats (reference)' "$reference chats" \
    -n 'chats' "$apple messages chats --modes messages=read" \
    -n 'search quokka (reference)' "$reference search quokka" \
    -n 'search quokka' "$apple messages search quokka --modes messages=read" \
    -n 'read long, newest page (reference)' "$reference read $long" \
    -n 'read long, newest page' "$apple messages read $long --modes messages=read" \
    -n 'read long, page halfway back (reference)' \
       "$reference read $long --before-rowid $((head / 2))" \
    -n 'read long, page halfway back' \
       "$apple messages read $long --before-rowid $((head / 2)) --modes messages=read" \
    -n 'read small chat (reference)' "$reference read $small" \
    -n 'read small chat' "$apple messages read $small --modes messages=read" \
    -n 'since (1,500 new rows)' \
       "$apple messages since --rowid $((head - 1500)) --include-self --modes messages=read"
done
echo "== medians (ms)"
for n in "${sizes[@]}"; do
  jq -r --arg n "$n" '.results[] | "\($n)\t\(.median * 1000 | . * 10 | round / 10)\t\(.command)"' \
    "$cache/results/messages-$n.json"
done
"$build/bench/messages/messages_bench" --benchmark_counters_tabular=true
