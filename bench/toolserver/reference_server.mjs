// The benchmark's reference: the official MCP SDK McpServer over stdio, offering the same tools
// (names, titles, descriptions, arguments, hints) as olvex-apple mcp. Every call fails at once
// with a tool error, so the benchmark measures the protocol path alone.
// Usage: node reference_server.mjs TOOLS.json  (the "tools" array of a tools/list answer)
import { readFileSync } from 'node:fs';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { z } from 'zod';

function zodFor(schema) {
    let type;
    if (schema.type === 'string') {
        type = schema.enum ? z.enum(schema.enum) : z.string();
    } else if (schema.type === 'integer') {
        type = z.number().int();
        if (schema.minimum !== undefined) type = type.min(schema.minimum);
        if (schema.maximum !== undefined) type = type.max(schema.maximum);
    } else if (schema.type === 'boolean') {
        type = z.boolean();
    } else if (schema.type === 'array') {
        type = z.array(z.string());
    } else {
        throw new Error(`no zod form for ${JSON.stringify(schema)}`);
    }
    return type.describe(schema.description);
}

const tools = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const server = new McpServer({ name: 'reference', version: '1' });
for (const tool of tools) {
    const required = new Set(tool.inputSchema.required ?? []);
    const shape = {};
    for (const [name, schema] of Object.entries(tool.inputSchema.properties)) {
        shape[name] = required.has(name) ? zodFor(schema) : zodFor(schema).optional();
    }
    server.registerTool(tool.name, {
        title: tool.title,
        description: tool.description,
        inputSchema: shape,
        annotations: tool.annotations,
    }, async () => ({ content: [{ type: 'text', text: 'This tool is not available.' }], isError: true }));
}
await server.connect(new StdioServerTransport());
