#!/bin/sh
# Installs the Node-API headers the addon is built against (pinned in package-lock.json) when
# they are not there yet. Safe to run again: it does nothing once node_modules is complete.
set -eu
cd "$(dirname "$0")"
if [ -f node_modules/.package-lock.json ] && [ -f node_modules/node-api-headers/include/node_api.h ] &&
   [ ! package-lock.json -nt node_modules/.package-lock.json ]; then
    exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
