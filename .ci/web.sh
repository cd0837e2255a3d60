#!/usr/bin/env bash
# The page, the Node.js programs and the JavaScript API: builds them with
# Emscripten, then tests the programs under Node.js against the native ones,
# the page in headless Chromium, the API under both and its declarations
# with tsc. Installs whatever of that a fresh machine lacks, asking apt only
# then, after one update.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/lib.sh

# A command that is missing names the Debian package that brings it. npm comes
# with some builds of Node.js and is a package of its own in others.
commands=(cmake:cmake ninja:ninja-build g++:g++ emcc:emscripten node:nodejs npm:npm python3:python3
          tsc:node-typescript)
[ -n "${CHROMIUM:-}" ] || commands+=(chromium:chromium)
ensure_commands "${commands[@]}"

# The browser driver, exactly as the lock file pins it; it brings no browser.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
(cd web/test && npm ci --no-audit --no-fund)

# Here the page test must run, not be skipped.
export ZARNIC_WEB_REQUIRE_BROWSER=1
start=$SECONDS
cmake --workflow --preset web
echo "--- web build and tests took $((SECONDS - start)) s"
