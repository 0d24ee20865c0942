#!/bin/bash
# The page's main thread on seeded worlds (bench/page.mjs): each binary given serves a copy of
# the seeded world of each size in turn, inside one private network namespace with nothing but
# loopback (`unshare -n`, root needed); the script stops the servers by itself.
#
#   bench/page.sh [NAME=]KARVO_BINARY... [-- WORLDS_DIR]
#
# WORLDS_DIR holds N/karvo.db per size (default build-bench/bench-worlds, seeded by bench/run.sh).
# Environment: BENCH_PAGE_DEVICES ("100 1000"), BENCH_PAGE_PORT (18094), BENCH_PAGE_OPENS (5),
# BENCH_PAGE_CHANGES (5), BENCH_PAGE_SCRIPT (page.mjs; page-kinds.mjs takes the markup floor
# apart by kind of element, in BENCH_PAGE_ROUNDS rounds). With a NAME the figures carry it, so
# that binaries run back to back share one table. Output: one line per figure,
# "devices<TAB>measure<TAB>value".
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=page.sh
. "$here/lib.sh"
root="$(dirname "$here")"
bench_need_binaries "$@"
# Into a private network namespace, paths made absolute; an argument without NAME keeps none.
if [ "${KARVO_BENCH_IN_NETNS:-}" != 1 ]; then
    args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        case "$1" in
            *=*) args+=("${1%%=*}=$(realpath "${1#*=}")") ;;
            *) args+=("$(realpath "$1")") ;;
        esac
        shift
    done
    [ "${1:-}" = "--" ] && shift && args+=(-- "$(realpath "${1:-$root/build-bench/bench-worlds}")")
    exec env KARVO_BENCH_IN_NETNS=1 unshare -n -- bash "$here/page.sh" "${args[@]}"
fi

binaries=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    binaries+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
worlds="$(realpath "${1:-$root/build-bench/bench-worlds}")"
sizes="${BENCH_PAGE_DEVICES:-100 1000}"
port="${BENCH_PAGE_PORT:-18094}"
script="$here/${BENCH_PAGE_SCRIPT:-page.mjs}"
[ -f "$script" ] || fail "no $script"

bench_require node curl ip setpriv
bench_require_binaries "${binaries[@]}"
ip link set lo up || fail "cannot bring loopback up"
export KARVO_CHROMIUM="${KARVO_CHROMIUM:-$(command -v chromium || true)}"
[ -n "$KARVO_CHROMIUM" ] || fail "no chromium (make deps)"
[ -d "$root/tests/web/node_modules/playwright-core" ] || fail "no playwright-core (make deps)"

tmp="$(mktemp -d /tmp/karvo-page-bench-XXXXXX)"
pid=""
trap 'bench_stop_server >/dev/null; rm -rf "$tmp"' EXIT

status=0
for n in $sizes; do
    [ -f "$worlds/$n/karvo.db" ] || fail "no world at $worlds/$n (bench/run.sh seeds it)"
    for arg in "${binaries[@]}"; do
        name=""
        binary="$arg"
        case "$arg" in *=*) name="${arg%%=*}" binary="${arg#*=}" ;; esac
        echo "page.sh: ${name:-$binary} on $n devices ..." >&2
        rm -rf "$tmp/run" && mkdir -p "$tmp/run/home" && cp -r "$worlds/$n" "$tmp/run/data"
        bench_start_server "${name:-server}" "$binary" "$tmp/run" "$port"
        node "$script" "http://127.0.0.1:$port" "$n" $name || status=1
        bench_stop_server >/dev/null
    done
done
exit $status
