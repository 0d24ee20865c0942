#!/bin/bash
# Browser tests of the web page against the real server. Usage: run.sh KARVO_BINARY [TEST_FILE...]
# (every file under browser/ when none is named).
#
# The server multicasts and probes the network once it runs, so it only runs inside a private
# network namespace: this script re-enters itself under `unshare -n` (root needed; exit 77,
# "skipped", without it), brings lo up and runs node's test runner over tests/web/browser.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 KARVO_BINARY [TEST_FILE...]" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${KARVO_WEB_IN_NETNS:-}" != 1 ]; then
    if [ "$(id -u)" != 0 ] || ! unshare -n true 2>/dev/null; then
        echo "web_browser: needs root and unshare -n; skipped" >&2
        exit 77
    fi
    exec env KARVO_WEB_IN_NETNS=1 unshare -n -- bash "$here/run.sh" "$@"
fi

ip link set lo up || { echo "web_browser: cannot bring loopback up" >&2; exit 1; }
browser="${KARVO_CHROMIUM:-$(command -v chromium || true)}"
if [ -z "$browser" ]; then
    echo "web_browser: no chromium (install it with 'make deps')" >&2
    exit 1
fi
[ -d "$here/node_modules/playwright-core" ] || {
    echo "web_browser: run 'npm ci --prefix tests/web' ('make deps')" >&2
    exit 1
}
export KARVO_BINARY="$(realpath "$1")" KARVO_CHROMIUM="$browser"
shift
files=()
for file in "$@"; do files+=("$(realpath "$file")"); done
[ ${#files[@]} -gt 0 ] || files=(browser/)
cd "$here" && exec node --test --test-concurrency=2 "${files[@]}"
