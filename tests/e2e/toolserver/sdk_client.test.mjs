// olvex-apple mcp driven by the official MCP TypeScript SDK client over stdio, as an assistant
// host would drive it. Needs OLVEX_APPLE (the program), OLVEX_MAKE_DEMO_HOME (the fixture
// writer) and OLVEX_SCRATCH (a directory it may fill).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

const program = process.env.OLVEX_APPLE;
const makeHome = process.env.OLVEX_MAKE_DEMO_HOME;
const scratch = process.env.OLVEX_SCRATCH;
assert.ok(program && makeHome && scratch, 'OLVEX_APPLE, OLVEX_MAKE_DEMO_HOME and OLVEX_SCRATCH must be set');

// Anything the SDK or the server says besides its answers counts as a warning.
const warnings = [];
for (const level of ['warn', 'error']) {
    const original = console[level];
    console[level] = (...args) => {
        warnings.push(`console.${level}: ${args.join(' ')}`);
        original(...args);
    };
}

async function connect(home, modes) {
    const transport = new StdioClientTransport({
        command: program,
        args: ['mcp', '--modes', modes],
        env: { HOME: home, TZ: 'UTC', PATH: '/usr/bin:/bin' },
        stderr: 'pipe',
    });
    let serverStderr = '';
    transport.stderr.on('data', (chunk) => { serverStderr += chunk; });
    const client = new Client({ name: 'olvex-e2e', version: '1.0.0' });
    client.onerror = (error) => warnings.push(`client error: ${error}`);
    await client.connect(transport);
    return { client, stderr: () => serverStderr };
}

function textOf(result) {
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    return result.content[0].text;
}

// A successful call: its text is its structured content as one line of JSON.
function structured(result) {
    assert.equal(result.isError, undefined, textOf(result));
    assert.deepEqual(JSON.parse(textOf(result)), result.structuredContent);
    return result.structuredContent;
}

test('the SDK client lists, calls and follows mode changes', async () => {
    const home = path.join(scratch, 'home');
    rmSync(home, { recursive: true, force: true });
    mkdirSync(home, { recursive: true });
    execFileSync(makeHome, [home]);

    const { client, stderr } = await connect(home, 'notes=read,messages=read');
    assert.deepEqual(client.getServerVersion(), { name: 'olvex-apple', version: '1' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });

    // The SDK validates every definition as it reads the list.
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), [
        'mac_calendar_list_calendars', 'mac_calendar_search', 'mac_calendar_read_event',
        'mac_calendar_create_event', 'mac_calendar_edit_event', 'mac_calendar_delete_event',
        'mac_reminders_list_lists', 'mac_reminders_search', 'mac_reminders_create',
        'mac_reminders_edit', 'mac_reminders_complete', 'mac_reminders_delete',
        'mac_contacts_search', 'mac_contacts_read',
        'mac_notes_list_folders', 'mac_notes_search', 'mac_notes_read',
        'mac_messages_list_chats', 'mac_messages_read_chat', 'mac_messages_search',
    ]);
    const search = tools.find((t) => t.name === 'mac_notes_search');
    assert.equal(search.annotations.readOnlyHint, true);
    assert.equal(search.inputSchema.additionalProperties, false);
    assert.deepEqual(search.inputSchema.properties.limit, {
        type: 'integer', minimum: 1, maximum: 200,
        description: 'Most results to return (1-200). Defaults to 30.',
    });

    // Notes: folders are wrapped under "folders"; search and read go to the fixture store.
    const folders = structured(await client.callTool({ name: 'mac_notes_list_folders' }));
    assert.deepEqual(Object.keys(folders), ['folders']);
    const folderNames = folders.folders.map((f) => f.name);
    assert.ok(folderNames.includes('Recipes'), JSON.stringify(folders));
    assert.ok(!folderNames.includes('Recently Deleted'));

    const found = structured(await client.callTool({
        name: 'mac_notes_search', arguments: { query: 'pancakes', limit: 5 },
    }));
    assert.equal(found.notes.length, 1, JSON.stringify(found));
    assert.equal(found.notes[0].title, 'Pancakes');
    const noteRef = found.notes[0].id ?? found.notes[0].note_ref;
    const note = structured(await client.callTool({ name: 'mac_notes_read', arguments: { note_ref: noteRef } }));
    assert.match(JSON.stringify(note), /crème fraîche/);

    // Messages: chats, one conversation, a search.
    const chats = structured(await client.callTool({ name: 'mac_messages_list_chats', arguments: { limit: 10 } }));
    assert.ok(Array.isArray(chats.chats) && chats.chats.length >= 3, JSON.stringify(chats));
    const hike = chats.chats.find((c) => JSON.stringify(c).includes('Weekend hike'));
    assert.ok(hike, JSON.stringify(chats));
    const chatRef = hike.chat_ref ?? hike.id;
    const conversation = structured(await client.callTool({
        name: 'mac_messages_read_chat', arguments: { chat_ref: chatRef, limit: 50 },
    }));
    assert.match(JSON.stringify(conversation), /Mount Tam/);
    const hits = structured(await client.callTool({ name: 'mac_messages_search', arguments: { query: 'prescription' } }));
    assert.match(JSON.stringify(hits), /Your prescription is ready for pickup\./);

    // Contacts: a search by name, by email and by phone, then one contact by its reference.
    const findPeople = async (query, limit = 5) => structured(await client.callTool({
        name: 'mac_contacts_search', arguments: { query, limit },
    }));
    const people = await findPeople('maya');
    assert.deepEqual(people.contacts.map((c) => c.name), ['Maya Chen']);
    assert.equal(people.more, false);
    assert.deepEqual((await findPeople('JONAS.BERG@example.com')).contacts.map((c) => c.name), ['Jonas Erik Berg']);
    assert.deepEqual((await findPeople('+1 (415) 555-0142')).contacts.map((c) => c.name), ['Priya Raman']);
    assert.equal((await findPeople('a', 2)).more, true);
    const maya = structured(await client.callTool({
        name: 'mac_contacts_read', arguments: { contact_ref: people.contacts[0].id },
    }));
    assert.equal(maya.birthday, '1991-03-08');
    assert.deepEqual(maya.addresses, [{ label: 'home', value: '1 Valencia St, San Francisco CA 94110, United States' }]);
    assert.deepEqual(maya.phones, [{ label: 'mobile', value: '(415) 555-0100' }]);
    const nobody = await client.callTool({ name: 'mac_contacts_read', arguments: { contact_ref: 'nobody' } });
    assert.equal(nobody.isError, true);
    assert.equal(textOf(nobody), 'No contact has this id. Search again with mac_contacts_search.');

    // A failure in the command line's words reaches the assistant in the tools' words.
    const badLimit = await client.callTool({ name: 'mac_notes_search', arguments: { limit: 0 } });
    assert.equal(badLimit.isError, true);
    assert.equal(textOf(badLimit), 'limit is a whole number from 1 to 200.');
    assert.equal(badLimit.structuredContent, undefined);

    // Tools that change something are refused in read mode, even when called by name.
    const refused = await client.callTool({ name: 'mac_notes_create', arguments: { title: 'T', body: 'B' } });
    assert.equal(refused.isError, true);
    assert.equal(textOf(refused), 'Apple Notes is set to read in Settings > Connections.');
    const unsent = await client.callTool({ name: 'mac_messages_send', arguments: { to: '+14155550100', body: 'hi' } });
    assert.equal(textOf(unsent), 'Apple Messages is set to read in Settings > Connections.');

    // The host's mode update: the list-changed notification arrives, then the answer.
    let announced = 0;
    client.setNotificationHandler(ToolListChangedNotificationSchema, () => { announced += 1; });
    const answer = await client.request(
        { method: 'olvex/setAppModes', params: { modes: { notes: 'off', messages: 'act' } } },
        z.object({ modes: z.record(z.string(), z.enum(['off', 'read', 'act'])) }),
    );
    assert.deepEqual(answer.modes, { calendar: 'act', contacts: 'read', messages: 'act', notes: 'off', reminders: 'act' });
    assert.equal(announced, 1, 'the notification is written before the answer');
    const after = await client.listTools();
    assert.equal(after.tools.length, 18);
    assert.ok(after.tools.some((t) => t.name === 'mac_messages_send'));
    assert.ok(!after.tools.some((t) => t.name.startsWith('mac_notes_')));
    const disabled = await client.callTool({ name: 'mac_notes_search', arguments: { query: 'x' } });
    assert.equal(disabled.isError, true);
    assert.equal(textOf(disabled), 'Apple Notes is set to off in Settings > Connections.');

    // A rejected update is a JSON-RPC error and changes nothing.
    await assert.rejects(
        client.request({ method: 'olvex/setAppModes', params: { notes: 'sometimes' } }, z.object({})),
        (error) => error.code === -32602 && /Mode for notes must be off, read or act\./.test(error.message),
    );
    assert.equal((await client.listTools()).tools.length, 18);
    assert.equal(announced, 1);

    await client.ping();
    await client.close();
    assert.equal(stderr(), '', 'the server writes nothing but its answers');
    assert.deepEqual(warnings, []);
});

test('the SDK client drives the calendar and reminders tools on the Linux store', async () => {
    const home = path.join(scratch, 'calendar-home');
    rmSync(home, { recursive: true, force: true });
    mkdirSync(home, { recursive: true });
    execFileSync(makeHome, [home]);
    // The default modes: calendar and reminders act.
    const { client, stderr } = await connect(home, 'calendar=act,reminders=act');
    try {
        await driveCalendarTools(client);
    } finally {
        await client.close();
    }
    assert.equal(stderr(), '', 'the server writes nothing but its answers');
    assert.deepEqual(warnings, []);
});

// Every calendar and reminders tool once, on the demonstration calendars, in UTC.
async function driveCalendarTools(client) {
    const call = async (name, args = {}) => structured(await client.callTool({ name, arguments: args }));

    const { calendars } = await call('mac_calendar_list_calendars');
    assert.deepEqual(calendars.map((c) => [c.id, c.writable, c.default]),
        [['Subscriptions/holidays', false, false], ['iCloud/home', true, false], ['iCloud/work', true, true]]);

    const week = await call('mac_calendar_search', { from: '2026-11-16', to: '2026-11-24' });
    assert.deepEqual(week.events.map((e) => e.title), [
        "Founders' Day", 'Dentist', 'Team meeting (moved)', 'Design review', 'Trip to Lisbon', 'Team meeting']);
    const moved = week.events[2];
    assert.equal(moved.id, 'iCloud/work/team-meeting|2026-11-18T13:00:00Z');
    assert.equal(week.events[5].canceled, true);
    const review = await call('mac_calendar_read_event', { event_ref: 'design-review' });
    assert.deepEqual(review.alerts_minutes_before, [15, 60]);
    assert.deepEqual(review.guest_list.map((g) => [g.name, g.answer, g.you ?? false]), [
        ['Alex Kim', 'accepted', true], ['Priya Shah', 'tentative', false], ['Jordan Park', 'no_answer', false]]);

    const created = await call('mac_calendar_create_event', {
        title: 'Coffee', start: '2026-11-19T10:00', calendar_id: 'home', alert_minutes: 10,
    });
    assert.equal(created.end, '2026-11-19T11:00:00Z');
    assert.deepEqual(created.alerts_minutes_before, [10]);
    const edited = await call('mac_calendar_edit_event', { event_ref: created.id, location: 'Café Central' });
    assert.equal(edited.location, 'Café Central');
    const later = await call('mac_calendar_edit_event', {
        event_ref: 'team-meeting|2026-11-24T09:00:00Z', title: 'Planning', scope: 'future',
    });
    assert.equal(later.title, 'Planning');
    assert.notEqual(later.id.split('|')[0], 'iCloud/work/team-meeting');
    const deleted = await call('mac_calendar_delete_event', { event_ref: created.id });
    assert.deepEqual(deleted, { deleted: created.id, title: 'Coffee' });
    const readOnly = await client.callTool({
        name: 'mac_calendar_edit_event', arguments: { event_ref: 'founders-day', title: 'Mine' },
    });
    assert.equal(readOnly.isError, true);
    assert.equal(textOf(readOnly), "This event's calendar is read-only.");

    const { lists } = await call('mac_reminders_list_lists');
    assert.deepEqual(lists.map((l) => [l.id, l.default]), [['iCloud/groceries', false], ['iCloud/personal', true]]);
    const open = await call('mac_reminders_search');
    assert.deepEqual(open.reminders.map((r) => r.title), [
        'Water the plants', 'Call the plumber', 'Pay rent', 'Coffee beans', 'Oat milk', 'Renew passport']);
    const stamps = await call('mac_reminders_create', { title: 'Buy stamps', due: '2026-11-18T17:00', list_id: 'groceries' });
    assert.equal(stamps.due, '2026-11-18T17:00:00Z');
    const raised = await call('mac_reminders_edit', { reminder_ref: stamps.id, priority: 'high' });
    assert.equal(raised.priority, 'high');
    const plants = await call('mac_reminders_complete', { reminder_ref: 'plants' });
    assert.equal(plants.completed, false);
    assert.equal(plants.due, '2026-11-23');
    assert.match(plants.note, /The reminder repeats/);
    const done = await call('mac_reminders_complete', { reminder_ref: stamps.id });
    assert.equal(done.completed, true);
    const gone = await call('mac_reminders_delete', { reminder_ref: stamps.id });
    assert.deepEqual(gone, { deleted: stamps.id, title: 'Buy stamps' });
    const missing = await client.callTool({ name: 'mac_reminders_complete', arguments: { reminder_ref: 'design-review' } });
    assert.equal(missing.isError, true);
}
