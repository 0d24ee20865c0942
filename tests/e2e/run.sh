#!/bin/bash
# Black-box tests of the built binary. Usage: run.sh KARVO_BINARY CHECK_SCRIPT...
#
# The server multicasts and probes the network once it runs, so it only ever runs inside a
# private network namespace with nothing but loopback: this script re-enters itself under
# `unshare -n` (root needed), brings lo up and runs each check script in its own shell with
# lib.sh loaded. Exit status 0 when every check passed.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 KARVO_BINARY CHECK_SCRIPT..." >&2
    exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${KARVO_E2E_IN_NETNS:-}" != 1 ]; then
    exec env KARVO_E2E_IN_NETNS=1 unshare -n -- bash "$here/run.sh" "$@"
fi

binary="$(realpath "$1")"
# The system's own tools first: the ones `make deps` installs. A python3 shim of a version
# manager earlier on PATH costs over a second per call, and the checks call it in their loops.
PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
shift
ip link set lo up || { echo "e2e: cannot bring loopback up" >&2; exit 1; }
# A host on a LAN has a multicast route; without one the discovery sources' group joins fail and
# say so on standard error. Loopback carries it here, so nothing leaves the namespace.
ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo ||
    { echo "e2e: cannot route multicast on loopback" >&2; exit 1; }
for tool in curl sqlite3; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing" >&2; exit 1; }
done

status=0
for script in "$@"; do
    echo "== $(basename "$script")"
    if ! KARVO_BINARY="$binary" bash -c 'source "$1"; source "$2"; e2e_finish' _ \
        "$here/lib.sh" "$script"; then
        status=1
    fi
done
exit $status
