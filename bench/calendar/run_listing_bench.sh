#!/usr/bin/env bash
# Listings beside the one-thread stat floor, in one run: `calendar events` over a month and over
# a year with --limit 500, and `reminders list`, warm, on account_store stores; each figure the
# median of interleaved runs (floor, ours, and a second olvex-apple when given, round by round),
# then the peak memory of the warm month and the first run on an empty cache.
#   bench/calendar/run_listing_bench.sh [build-dir] [other olvex-apple] [sizes...]
# e.g. bench/calendar/run_listing_bench.sh build/release /tmp/old/olvex-apple 1000 50000 200000
set -euo pipefail
build=${1:-build/release}
other=${2:-}
shift $(($# < 2 ? $# : 2))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 50000)
apple="$build/native/bridge/olvex-apple"
floor="$build/bench/calendar/store_floor"
rounds=${ROUNDS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin LANG=C.UTF-8

# median ms of each command, run round by round: median CMD...
median() {
    python3 - "$rounds" "$@" <<'EOF'
import statistics, subprocess, sys, time
rounds, commands = int(sys.argv[1]), sys.argv[2:]
times = [[] for _ in commands]
for c in commands:  # one unmeasured run each: caches warm
    subprocess.run(c, shell=True, check=True, stdout=subprocess.DEVNULL)
for _ in range(rounds):
    for i, c in enumerate(commands):
        t = time.monotonic()
        subprocess.run(c, shell=True, check=True, stdout=subprocess.DEVNULL)
        times[i].append((time.monotonic() - t) * 1000)
print(" ".join("%.1f" % statistics.median(t) for t in times))
EOF
}
# first runs on an empty cache, the commands taken in turn round by round (the order turned
# each round), medians: firsts HOME CMD [HOME CMD]
firsts() {
    python3 - "$rounds" "$@" <<'EOF'
import shutil, statistics, subprocess, sys, time
rounds, pairs = int(sys.argv[1]), list(zip(sys.argv[2::2], sys.argv[3::2]))
times = [[] for _ in pairs]
for r in range(rounds):
    order = list(range(len(pairs)))
    if r % 2: order.reverse()
    for k in order:
        home, command = pairs[k]
        shutil.rmtree(home + "/Library/Caches", ignore_errors=True)
        t = time.monotonic()
        subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
        times[k].append((time.monotonic() - t) * 1000)
print(" ".join("%.1f" % statistics.median(t) for t in times))
EOF
}
peak() {  # peak resident MiB of CMD
    /usr/bin/time -f %M sh -c "$1 >/dev/null" 2>&1 | tail -1 | awk '{printf "%.1f", $1/1024}'
}

printf '| %-30s | %7s | %8s | %8s | %8s | %7s | %7s |\n' work events floor ours other ours/flr oth/flr
for size in "${sizes[@]}"; do
    home="$work/home" otherHome="$work/other"
    rm -rf "$home" "$otherHome"
    mkdir -p "$home"
    "$build/bench/calendar/account_store" "$home" "$size" $((size / 5))
    # The other program keeps its own cache, in a copy of the store.
    [ -n "$other" ] && cp -a "$home" "$otherHome"
    # A file changed (or copied) less than three seconds before is not summarised: without this
    # wait the first rounds of either program would run on a cache still cold.
    sleep 4
    for job in "calendar events --from 2026-11-01 --to 2026-11-30" \
        "calendar events --from 2026-01-01 --to 2026-12-31 --limit 500" "reminders list"; do
        root="$home/Library/Calendars"
        [[ $job == reminders* ]] && root="$home/Library/Reminders"
        cmds=("$floor stat $root" "HOME=$home $apple $job")
        [ -n "$other" ] && cmds+=("HOME=$otherHome $other $job")
        read -r f ours theirs <<<"$(median "${cmds[@]}")"
        if [ -n "$other" ]; then
            cmp <(HOME=$home $apple $job) <(HOME=$otherHome $other $job) >/dev/null ||
                { echo "answers differ: $job"; exit 1; }
        fi
        printf '| %-30s | %7s | %8s | %8s | %8s | %6.2fx | %6s |\n' "${job#* }" "$size" "$f" \
            "$ours" "${theirs:--}" "$(python3 -c "print($ours / $f)")" \
            "$([ -n "${theirs:-}" ] && python3 -c "print('%.2fx' % ($theirs / $f))" || echo -)"
    done
    month="calendar events --from 2026-11-01 --to 2026-11-30"
    printf '| %-30s | %7s | %8s | %8s | %8s |\n' "peak MiB, warm month" "$size" - \
        "$(peak "HOME=$home $apple $month")" \
        "$([ -n "$other" ] && peak "HOME=$otherHome $other $month" || echo -)"
    pairs=("$home" "HOME=$home $apple $month")
    [ -n "$other" ] && pairs+=("$otherHome" "HOME=$otherHome $other $month")
    read -r ours theirs <<<"$(firsts "${pairs[@]}")"
    printf '| %-30s | %7s | %8s | %8s | %8s |\n' "first run, month (ms)" "$size" - "$ours" \
        "${theirs:--}"
    rm -rf "$home" "$otherHome"
done
