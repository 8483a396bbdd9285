#!/usr/bin/env bash
# The tool server on an unchanged store of 50k events, 10k to-dos and 50k cards: the same
# mac_calendar_search, mac_reminders_search and mac_contacts_search repeated in one server, per
# call (the difference of 21 calls and 1, over 20), beside the floor of stat-ing every file of
# that store on one thread. Rounds interleave the commands; medians of the rounds. Every answer
# of the server is checked against the one-shot command's.
#   bench/calendar/run_watch_bench.sh [build-dir] [rounds]   (a Release build is what it means)
set -euo pipefail
build=${1:-build/release}
rounds=${2:-7}
apple="$build/native/bridge/olvex-apple"
floor="$build/bench/calendar/store_floor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin LANG=C.UTF-8 HOME="$work/home"
mkdir -p "$HOME"
"$build/bench/calendar/account_store" "$HOME" 50000 10000
"$build/bench/contacts/contacts_bench_book" "$HOME" 50000 >/dev/null
python3 - "$apple" "$floor" "$HOME" "$work" "$rounds" <<'PY'
import json, statistics, subprocess, sys, time
apple, floor, home, work, rounds = sys.argv[1:6]
lib = home + "/Library"
tools = [
    ("mac_calendar_search", {"from": "2026-11-01", "to": "2026-11-30"},
     ["calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30"], lib + "/Calendars"),
    ("mac_reminders_search", {}, ["reminders", "list"], lib + "/Reminders"),
    ("mac_contacts_search", {"query": "ortega"}, ["contacts", "search", "ortega"],
     lib + "/Application Support/AddressBook"),
]
def requests(tool, args, calls):
    lines = [{"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
        "protocolVersion": "2025-03-26", "capabilities": {},
        "clientInfo": {"name": "bench", "version": "1"}}}]
    lines += [{"jsonrpc": "2.0", "id": i, "method": "tools/call",
               "params": {"name": tool, "arguments": args}} for i in range(1, calls + 1)]
    return "".join(json.dumps(l) + "\n" for l in lines).encode()
def timed(argv, stdin=None):
    t = time.monotonic()
    out = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, check=True).stdout
    return (time.monotonic() - t) * 1000, out
for tool, args, words, _ in tools:  # warm the summary cache, check the answers
    oneShot = json.loads(subprocess.run([apple] + words, stdout=subprocess.PIPE,
                                        check=True).stdout)
    if isinstance(oneShot, list): oneShot = {"result": oneShot}
    _, out = timed([apple, "mcp"], requests(tool, args, 21))
    answers = [json.loads(l) for l in out.decode().splitlines()][1:]
    assert len(answers) == 21 and all(a["result"]["structuredContent"] == oneShot
                                      for a in answers), tool + ": answers differ"
times = {t[0]: {"floor": [], "one": [], "many": []} for t in tools}
for _ in range(int(rounds)):
    for tool, args, words, store in tools:
        times[tool]["floor"].append(timed([floor, "stat", store])[0])
        times[tool]["one"].append(timed([apple, "mcp"], requests(tool, args, 1))[0])
        times[tool]["many"].append(timed([apple, "mcp"], requests(tool, args, 21))[0])
print("| tool, per call on an unchanged store | call ms | stat floor ms | call/floor |")
print("|---|---|---|---|")
for tool, *_ in tools:
    t = times[tool]
    perCall = [(m - o) / 20 for m, o in zip(t["many"], t["one"])]
    call, fl = statistics.median(perCall), statistics.median(t["floor"])
    print("| %s | %.2f | %.1f | %.3fx |" % (tool, call, fl, call / fl))
PY
