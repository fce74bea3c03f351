#!/usr/bin/env bash
# Web interface: type check and build, the Vitest logic suites, then the page tests in chromium
# (browser mode and desktop mode) against the stand-in cloud serving the build.
set -uo pipefail
cd "$(dirname "$0")/../../web"

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error || exit 1
fi

status=0
npm run --silent build >/dev/null || { echo "web: build failed" >&2; exit 1; }
npx vitest run --reporter=dot || status=1
if [ -x /usr/bin/chromium ]; then
  # Two files at a time: a page test spends much of its time waiting on the page, the browser
  # and the stand-ins (each file has its own), so a second file fills the idle cores. On two
  # cores the suite takes about two thirds of its time run file by file.
  node --test --test-concurrency="$(($(nproc) > 1 ? 2 : 1))" tests/e2e/*.test.mjs || status=1
else
  echo "web: /usr/bin/chromium is missing (scripts/setup.sh installs it)" >&2
  status=1
fi
exit $status
