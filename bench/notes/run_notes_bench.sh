#!/usr/bin/env bash
# Whole-process timings of the notes reads on a generated store of 10,000 notes, against the
# floor (the same query stepped and every body inflated, nothing else), in one hyperfine run.
#   bench/notes/run_notes_bench.sh [build-dir [hyperfine options...]]
# (a Release build is what the numbers mean)
set -euo pipefail
build=${1:-build/release}
shift || true
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
huge_id=$("$build/bench/notes/notes_bench_store" "$home")
apple="$build/native/bridge/olvex-apple"
export HOME=$home TZ=UTC
hyperfine --warmup 3 --min-runs 20 -N \
  -n floor "$build/bench/notes/notes_floor $home" \
  -n 'list --query (every body)' "$apple notes list --query quokka --modes notes=read" \
  -n 'list (no body)' "$apple notes list --modes notes=read" \
  -n 'get (600,000-byte body)' "$apple notes get $huge_id --modes notes=read" \
  "$@"
