// olvex-apple mcp in both protocol eras, driven by the real programs: the official SDK's v2
// client pinned to the stateless revision, its dual-era probe, the same client on the handshake
// era, and the MCP Inspector's CLI in each era. Every tool's structured content is validated
// against its outputSchema with ajv. Needs OLVEX_APPLE, OLVEX_MAKE_DEMO_HOME, OLVEX_SCRATCH and
// OLVEX_AUTOMATION_RESULTS (the structured content of the tools that write through Automation,
// from a fake platform).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';
import Ajv from 'ajv';

const program = process.env.OLVEX_APPLE;
const makeHome = process.env.OLVEX_MAKE_DEMO_HOME;
const automationResults = process.env.OLVEX_AUTOMATION_RESULTS;
const scratch = process.env.OLVEX_SCRATCH;
assert.ok(program && makeHome && automationResults && scratch,
    'OLVEX_APPLE, OLVEX_MAKE_DEMO_HOME, OLVEX_AUTOMATION_RESULTS and OLVEX_SCRATCH must be set');

const CURRENT = '2026-07-28';
const SERVER_INFO = { name: 'olvex-apple', version: '1' };

function demoHome(name) {
    const home = path.join(scratch, name);
    rmSync(home, { recursive: true, force: true });
    mkdirSync(home, { recursive: true });
    execFileSync(makeHome, [home]);
    return home;
}

// The server behind a shell that keeps a copy of every line the client writes, so a test can
// tell which era the client really spoke.
function recordedServer(home, modes, log) {
    return {
        command: '/bin/sh',
        args: ['-c', 'tee -a "$0" | exec "$1" mcp --modes "$2"', log, program, modes],
        env: { HOME: home, TZ: 'UTC', PATH: '/usr/bin:/bin' },
    };
}

function sentLines(log) {
    return readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
}

function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

async function connectV2(home, log, versionNegotiation) {
    const transport = new StdioClientTransport({ ...recordedServer(home, 'notes=read', log), stderr: 'pipe' });
    const client = new Client({ name: 'olvex-e2e', version: '2.0.0' }, versionNegotiation ? { versionNegotiation } : {});
    const warnings = [];
    client.onerror = (error) => warnings.push(`client error: ${error}`);
    await client.connect(transport);
    return { client, warnings };
}

// A calendar, a contacts and a notes tool on the demonstration HOME, in any era.
async function callOneToolOfEachApp(client) {
    const week = await client.callTool({ name: 'mac_calendar_search', arguments: { from: '2026-11-16', to: '2026-11-24' } });
    assert.equal(week.isError, undefined, textOf(week));
    assert.deepEqual(week.structuredContent.events.map((e) => e.title), [
        "Founders' Day", 'Dentist', 'Team meeting (moved)', 'Design review', 'Trip to Lisbon', 'Team meeting']);
    const people = await client.callTool({ name: 'mac_contacts_search', arguments: { query: 'maya' } });
    assert.deepEqual(people.structuredContent.contacts.map((c) => c.name), ['Maya Chen']);
    const notes = await client.callTool({ name: 'mac_notes_search', arguments: { query: 'pancakes' } });
    assert.deepEqual(notes.structuredContent.notes.map((n) => n.title), ['Pancakes']);
    assert.deepEqual(JSON.parse(textOf(notes)), notes.structuredContent);
    const refused = await client.callTool({ name: 'mac_notes_create', arguments: { title: 'T', body: 'B' } });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), 'Apple Notes is set to read in Settings > Connections.');
}

const TOOLS_WITH_NOTES_READ = 17;

test('the v2 client pinned to the current revision never shakes hands', async () => {
    const home = demoHome('v2-pinned');
    const log = path.join(scratch, 'v2-pinned.jsonl');
    rmSync(log, { force: true });
    const { client, warnings } = await connectV2(home, log, { mode: { pin: CURRENT } });
    try {
        assert.equal(client.getProtocolEra(), 'modern');
        assert.equal(client.getNegotiatedProtocolVersion(), CURRENT);
        assert.deepEqual(client.getServerVersion(), SERVER_INFO);
        assert.ok(client.getDiscoverResult().supportedVersions.includes(CURRENT));

        const { tools } = await client.listTools();
        assert.equal(tools.length, TOOLS_WITH_NOTES_READ);
        for (const tool of tools) assert.equal(tool.outputSchema?.type, 'object', tool.name);
        // The client checks each structured content against its tool's outputSchema.
        await callOneToolOfEachApp(client);
    } finally {
        await client.close();
    }
    const sent = sentLines(log).filter((m) => 'id' in m);
    assert.ok(!sent.some((m) => m.method === 'initialize'), JSON.stringify(sent));
    assert.equal(sent[0].method, 'server/discover');
    for (const request of sent) {
        assert.equal(request.params._meta['io.modelcontextprotocol/protocolVersion'], CURRENT, JSON.stringify(request));
    }
    assert.deepEqual(warnings, []);
});

test("the v2 client's dual-era probe finds the current revision", async () => {
    const home = demoHome('v2-auto');
    const log = path.join(scratch, 'v2-auto.jsonl');
    rmSync(log, { force: true });
    const { client, warnings } = await connectV2(home, log, { mode: 'auto' });
    try {
        assert.equal(client.getProtocolEra(), 'modern');
        assert.deepEqual(client.getServerCapabilities(), { tools: {} });
        assert.equal((await client.listTools()).tools.length, TOOLS_WITH_NOTES_READ);
        await callOneToolOfEachApp(client);
    } finally {
        await client.close();
    }
    const sent = sentLines(log).filter((m) => 'id' in m);
    assert.equal(sent[0].method, 'server/discover');
    assert.ok(!sent.some((m) => m.method === 'initialize'));
    assert.deepEqual(warnings, []);
});

test('the v2 client on the handshake era gets the answers it always had', async () => {
    const home = demoHome('v2-legacy');
    const log = path.join(scratch, 'v2-legacy.jsonl');
    rmSync(log, { force: true });
    const { client, warnings } = await connectV2(home, log, undefined);
    try {
        assert.equal(client.getProtocolEra(), 'legacy');
        assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
        const { tools } = await client.listTools();
        assert.equal(tools.length, TOOLS_WITH_NOTES_READ);
        assert.ok(tools.every((tool) => tool.outputSchema === undefined));
        await callOneToolOfEachApp(client);
        await client.ping();
    } finally {
        await client.close();
    }
    const sent = sentLines(log).filter((m) => 'id' in m);
    assert.equal(sent[0].method, 'initialize');
    assert.deepEqual(warnings, []);
});

// The Inspector's command-line mode: one method per run, its result as JSON on standard output.
function inspector(home, era, ...methodArgs) {
    const require = createRequire(import.meta.url);
    const launcher = path.join(path.dirname(require.resolve('@modelcontextprotocol/inspector/package.json')),
        'clients/launcher/build/index.js');
    const out = execFileSync(process.execPath, [launcher, '--cli', '--format', 'json', '--quiet', '--protocol-era', era,
        program, 'mcp', '--modes', 'notes=read', ...methodArgs], {
        env: { HOME: home, TZ: 'UTC', PATH: '/usr/bin:/bin', MCP_CATALOG_PATH: path.join(scratch, `inspector-${era}.json`) },
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    return JSON.parse(out).result;
}

for (const era of ['legacy', 'modern']) {
    test(`the MCP Inspector CLI lists and calls in the ${era} era`, () => {
        const home = demoHome(`inspector-${era}`);
        const { tools } = inspector(home, era, '--method', 'tools/list');
        assert.equal(tools.length, TOOLS_WITH_NOTES_READ);
        assert.equal(tools.every((tool) => tool.outputSchema !== undefined), era === 'modern');

        const call = (name, args) => inspector(home, era, '--method', 'tools/call', '--tool-name', name,
            '--tool-args-json', JSON.stringify(args));
        const calendars = call('mac_calendar_list_calendars', {});
        assert.deepEqual(calendars.structuredContent.calendars.map((c) => c.id), ['Subscriptions/holidays', 'iCloud/home', 'iCloud/work']);
        const maya = call('mac_contacts_search', { query: 'maya' });
        assert.deepEqual(maya.structuredContent.contacts.map((c) => c.name), ['Maya Chen']);
        const folders = call('mac_notes_list_folders', {});
        assert.ok(folders.structuredContent.folders.some((f) => f.name === 'Recipes'));
        // A tool failure is the run's failure, reported as such.
        assert.throws(() => call('mac_notes_search', { limit: 0 }),
            (error) => error.status !== 0 && /"tool_is_error"/.test(error.stderr));
        if (era === 'modern') assert.deepEqual(maya._meta['io.modelcontextprotocol/serverInfo'], SERVER_INFO);
    });
}

// The server spoken to line by line: each request carries the current revision's _meta.
class LineClient {
    constructor(home, modes) {
        this.child = spawn(program, ['mcp', '--modes', modes], { env: { HOME: home, TZ: 'UTC' }, stdio: ['pipe', 'pipe', 'inherit'] });
        this.lines = createInterface({ input: this.child.stdout })[Symbol.asyncIterator]();
        this.id = 0;
    }
    async request(method, params = {}) {
        const id = ++this.id;
        const _meta = { 'io.modelcontextprotocol/protocolVersion': CURRENT, 'io.modelcontextprotocol/clientCapabilities': {} };
        this.child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params: { ...params, _meta } }) + '\n');
        for (;;) {
            const message = JSON.parse((await this.lines.next()).value);
            if (message.id === id) return message.result;
        }
    }
    async close() {
        this.child.stdin.end();
        await new Promise((resolve) => this.child.on('close', resolve));
    }
}

// Every tool, with arguments that succeed on the demonstration HOME and with some that fail.
function toolCalls(week) {
    const created = 'created';
    return [
        ['mac_calendar_list_calendars', {}],
        ['mac_calendar_search', { from: '2026-11-16', to: '2026-11-24' }],
        ['mac_calendar_search', { query: 'nothing matches this', limit: 1 }],
        ['mac_calendar_read_event', { event_ref: 'design-review' }],
        ['mac_calendar_read_event', { event_ref: week.events[2].id }],
        ['mac_calendar_create_event', { title: 'Coffee', start: '2026-11-19T10:00', calendar_id: 'home', alert_minutes: 10, url: 'https://example.com/x', repeat: 'weekly' }, created],
        ['mac_calendar_create_event', { title: 'Away', start: '2026-11-20', all_day: true }],
        ['mac_calendar_edit_event', { event_ref: 'design-review', location: 'Room 2', notes: 'Bring the slides.' }],
        ['mac_calendar_edit_event', { event_ref: 'founders-day', title: 'Mine' }],
        ['mac_calendar_delete_event', { event_ref: 'dentist' }],
        ['mac_calendar_delete_event', { event_ref: 'nope' }],
        ['mac_reminders_list_lists', {}],
        ['mac_reminders_search', {}],
        ['mac_reminders_search', { completed: true }],
        ['mac_reminders_create', { title: 'Buy stamps', due: '2026-11-18T17:00', list_id: 'groceries', priority: 'high', notes: 'n', url: 'https://example.com/s' }],
        ['mac_reminders_create', { title: 'Weekly', due: '2026-11-18', repeat: 'weekly' }],
        ['mac_reminders_edit', { reminder_ref: 'plants', priority: 'low' }],
        ['mac_reminders_edit', { reminder_ref: 'plants' }],
        ['mac_reminders_complete', { reminder_ref: 'plants' }],
        ['mac_reminders_complete', { reminder_ref: 'plants', reopen: true }],
        ['mac_reminders_delete', { reminder_ref: 'plants' }],
        ['mac_contacts_search', { query: 'a', limit: 2 }],
        ['mac_contacts_search', { query: '+1 (415) 555-0142' }],
        ['mac_contacts_read', { contact_ref: 'nobody' }],
        ['mac_notes_list_folders', {}],
        ['mac_notes_search', {}],
        ['mac_notes_search', { query: 'pancakes', limit: 1 }],
        ['mac_notes_search', { limit: 0 }],
        ['mac_notes_create', { title: 'T', body: 'B' }],
        ['mac_notes_append', { note_ref: 'x', body: 'B' }],
        ['mac_notes_edit', { note_ref: 'x', body: 'B' }],
        ['mac_messages_list_chats', {}],
        ['mac_messages_search', { query: 'prescription' }],
        ['mac_messages_search', { query: 'the' }],
        ['mac_messages_read_chat', { chat_ref: 'nope' }],
        ['mac_messages_send', { to: '+14155550100', body: 'hi' }],
    ];
}

test("every tool's structured content follows its outputSchema", async () => {
    const home = demoHome('schemas');
    const server = new LineClient(home, 'calendar=act,reminders=act,contacts=act,notes=act,messages=act');
    const ajv = new Ajv({ allErrors: true, strict: true });
    const checked = new Map();
    const failures = new Set();
    try {
        const { tools } = await server.request('tools/list');
        assert.equal(tools.length, 24);
        const validators = new Map(tools.map((tool) => [tool.name, ajv.compile(tool.outputSchema)]));
        const validate = (name, result) => {
            assert.equal(result.resultType, 'complete');
            if (result.isError) {
                // A failure is a sentence, never structured content.
                assert.equal(result.structuredContent, undefined, name);
                failures.add(name);
                return;
            }
            const valid = validators.get(name);
            assert.ok(valid(result.structuredContent), `${name}: ${ajv.errorsText(valid.errors)}\n${JSON.stringify(result.structuredContent)}`);
            checked.set(name, result.structuredContent);
        };

        const week = (await server.request('tools/call', { name: 'mac_calendar_search', arguments: { from: '2026-11-16', to: '2026-11-24' } })).structuredContent;
        for (const [name, args] of toolCalls(week)) {
            validate(name, await server.request('tools/call', { name, arguments: args }));
        }
        // Tools that page or refer to what another tool returned.
        const chats = checked.get('mac_messages_list_chats').chats;
        for (const chat of chats) {
            validate('mac_messages_read_chat', await server.request('tools/call', { name: 'mac_messages_read_chat', arguments: { chat_ref: chat.chat_ref, limit: 2 } }));
        }
        const people = checked.get('mac_contacts_search').contacts;
        for (const person of people) {
            validate('mac_contacts_read', await server.request('tools/call', { name: 'mac_contacts_read', arguments: { contact_ref: person.id } }));
        }
        const notes = (await server.request('tools/call', { name: 'mac_notes_search', arguments: { limit: 200 } })).structuredContent.notes;
        for (const note of notes) {
            validate('mac_notes_read', await server.request('tools/call', { name: 'mac_notes_read', arguments: { note_ref: note.id } }));
        }

        // Here the notes writes and sending go through Automation, which this machine lacks: on
        // the demonstration HOME they can only fail. Their successes come from a fake platform.
        const writes = ['mac_notes_create', 'mac_notes_append', 'mac_notes_edit', 'mac_messages_send'];
        assert.deepEqual(tools.map((t) => t.name).filter((n) => !checked.has(n)), writes);
        for (const line of execFileSync(automationResults, { encoding: 'utf8' }).trim().split('\n')) {
            const { tool, structuredContent } = JSON.parse(line);
            validate(tool, { resultType: 'complete', structuredContent });
        }
        assert.deepEqual(tools.map((t) => t.name).filter((n) => !checked.has(n)), []);
        for (const name of ['mac_calendar_edit_event', 'mac_reminders_edit', 'mac_notes_search', 'mac_contacts_read', ...writes]) {
            assert.ok(failures.has(name), name);
        }

        // The schemas are strict enough to catch a shape that drifts: a record key they do not
        // name, and a key they require that is missing.
        const eventsSchema = structuredClone(tools.find((t) => t.name === 'mac_calendar_search').outputSchema);
        delete eventsSchema.properties.events.items.properties.calendar;
        eventsSchema.properties.events.items.required = eventsSchema.properties.events.items.required.filter((k) => k !== 'calendar');
        assert.ok(validators.get('mac_calendar_search')(week));
        assert.equal(ajv.compile(eventsSchema)(week), false);
        const withoutMore = structuredClone(checked.get('mac_contacts_search'));
        delete withoutMore.more;
        assert.equal(validators.get('mac_contacts_search')(withoutMore), false);
    } finally {
        await server.close();
    }
});
