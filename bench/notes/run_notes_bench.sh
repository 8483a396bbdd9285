#!/usr/bin/env bash
# Whole-process timings of the notes reads on generated stores of 10,000 and 40,000 notes: the
# list without a query beside the same list on the reference statement (notes_reference), the
# list with a query against the floor (the same query stepped and every body inflated, nothing
# else), and the get of a 600,000-byte body, one hyperfine run per store.
#   bench/notes/run_notes_bench.sh [build-dir [hyperfine options...]]
# (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
shift || true
apple="$build/native/bridge/olvex-apple"
for notes in 10000 40000; do
  home=$(mktemp -d)
  huge_id=$("$build/bench/notes/notes_bench_store" "$home" "$notes")
  echo "== $notes notes"
  HOME=$home TZ=UTC hyperfine --warmup 3 --min-runs 20 -N --export-json "$home/times.json" \
    -n floor "$build/bench/notes/notes_floor $home" \
    -n 'list --query (every body)' "$apple notes list --query quokka --modes notes=read" \
    -n 'list (reference statement)' "$build/bench/notes/notes_reference $home" \
    -n 'list (no body)' "$apple notes list --modes notes=read" \
    -n 'get (600,000-byte body)' "$apple notes get $huge_id --modes notes=read" \
    "$@"
  jq -r '.results[] | "median \(.median * 1000 | . * 10 | round / 10) ms\t\(.command)"' "$home/times.json"
  rm -rf "$home"
done
