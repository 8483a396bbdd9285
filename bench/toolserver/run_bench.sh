#!/bin/sh
# Pipes the same 10,000 requests (ping, tools/list and a tools/call that fails at once, in turn,
# after an initialize) into olvex-apple mcp and into the official SDK's McpServer offering the
# same tools, times both whole processes with hyperfine, and prints requests per second and the
# ratio. Run by hand on an optimised build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build/release olvex-apple
#   bench/toolserver/run_bench.sh build/release/native/bridge/olvex-apple
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
requests=${REQUESTS:-10000}
runs=${RUNS:-10}

if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"

# The reference offers exactly the tools olvex-apple lists with every app enabled.
printf '%s\n%s\n' \
    '{"method":"olvex/setAppModes","params":{"calendar":"act","reminders":"act","contacts":"act","notes":"act","messages":"act"}}' \
    '{"id":1,"method":"tools/list"}' | "$program" mcp | tail -n 1 >"$work/list.json"
node -e '
const fs = require("fs");
const tools = JSON.parse(fs.readFileSync(process.argv[1], "utf8")).result.tools;
fs.writeFileSync(process.argv[2], JSON.stringify(tools));
const lines = [JSON.stringify({jsonrpc: "2.0", id: 0, method: "initialize", params: {
    protocolVersion: "2025-03-26", capabilities: {}, clientInfo: {name: "bench", version: "1"}}}),
  JSON.stringify({jsonrpc: "2.0", method: "notifications/initialized"})];
for (let i = 1; i <= Number(process.argv[4]); i++) {
  const kind = i % 3;
  const message = kind === 0 ? {method: "ping"}
      : kind === 1 ? {method: "tools/list"}
      : {method: "tools/call", params: {name: "mac_calendar_read_event", arguments: {}}};
  lines.push(JSON.stringify({jsonrpc: "2.0", id: i, ...message}));
}
fs.writeFileSync(process.argv[3], lines.join("\n") + "\n");
' "$work/list.json" "$work/tools.json" "$work/requests.jsonl" "$requests"
echo "tools offered: $(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).length)' "$work/tools.json")"

# Both must answer every request, and every call with a tool error.
check() {
    node -e '
const lines = require("fs").readFileSync(0, "utf8").trim().split("\n").map((l) => JSON.parse(l));
const answers = lines.filter((m) => "id" in m);
const calls = answers.filter((m) => m.id % 3 === 2);
if (answers.length !== Number(process.argv[2]) + 1) throw new Error(process.argv[1] + ": " + answers.length + " answers");
if (!calls.every((m) => m.result && m.result.isError === true)) throw new Error(process.argv[1] + ": a call did not fail");
console.log(process.argv[1] + ": " + answers.length + " answers, first call error: " + calls[0].result.content[0].text);
' "$1" "$requests"
}
"$program" mcp <"$work/requests.jsonl" | check olvex-apple
node "$here/reference_server.mjs" "$work/tools.json" <"$work/requests.jsonl" | check reference

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
    -n olvex-apple "$program mcp <$work/requests.jsonl >/dev/null" \
    -n sdk-reference "node $here/reference_server.mjs $work/tools.json <$work/requests.jsonl >/dev/null"
node -e '
const results = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results;
const rate = (r) => Number(process.argv[2]) / r.mean;
const [ours, reference] = results;
console.log(`olvex-apple:   ${rate(ours).toFixed(0)} requests/s (mean ${(ours.mean * 1000).toFixed(1)} ms)`);
console.log(`sdk-reference: ${rate(reference).toFixed(0)} requests/s (mean ${(reference.mean * 1000).toFixed(1)} ms)`);
console.log(`ratio: ${(rate(ours) / rate(reference)).toFixed(1)}x`);
' "$work/times.json" "$requests"
