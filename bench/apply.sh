#!/bin/bash
# What one world command costs inside the running server: every `World::apply` timed with a
# uprobe at its entry (which also reads the command's kind) and one at its return, while a peer
# on the LAN announces new devices and then the same devices again. Each binary given runs in
# turn, per world size, on a world seeded with the current time, in one private network
# namespace (`unshare -n`, root needed) with a bridge lan0 (10.77.0.1) and a peer namespace
# (10.77.0.2) on it, as in bench/flood.sh; the script stops the servers and removes its probes.
#
#   bench/apply.sh [NAME=]KARVO_BINARY...
#
# Per binary and size: the server starts on the seeded world (BENCH_APPLY_SEED, default
# build-bench/tools/seed-world; sizes BENCH_APPLY_DEVICES, "1000 10000"), serves it, and is left
# alone BENCH_APPLY_SETTLE (30) seconds. Then, with `perf record` on the server: BENCH_APPLY_QUIET
# (10) seconds with nothing sent (the tick loop's Ticks), BENCH_APPLY_COUNT (40) SSDP
# announcements of devices the world has never seen, one every BENCH_APPLY_GAP (0.5) seconds,
# then the same announcements again (each the repeat of an active observation). The announced
# descriptions are not served, so no other report follows them. Needs perf (`linux-perf`).
# Output: one row per binary, size and kind: the count, median, 90th percentile and largest
# time of the applies. The probes add a few microseconds to each.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=apply.sh
. "$here/lib.sh"
root="$(cd "$here/.." && pwd)"

bench_need_binaries "$@"

bench_enter_netns "$here/apply.sh" "$@"

sizes="${BENCH_APPLY_DEVICES:-1000 10000}"
settle="${BENCH_APPLY_SETTLE:-30}"
quiet="${BENCH_APPLY_QUIET:-10}"
count="${BENCH_APPLY_COUNT:-40}"
gap="${BENCH_APPLY_GAP:-0.5}"
port="${BENCH_APPLY_PORT:-18093}"
seed="${BENCH_APPLY_SEED:-$root/build-bench/tools/seed-world}"
py=/usr/bin/python3

bench_require curl ip setpriv perf
[ -x "$py" ] || fail "no $py"
[ -x "$seed" ] || fail "no seed-world at $seed"
bench_require_binaries "$@"

tmp="$(mktemp -d /tmp/karvo-apply-bench-XXXXXX)"
peer_ns="karvo-peer-apply-$$"
probe_group="karvo_apply_$$"
pid=""
cleanup() {
    bench_stop_server
    perf probe -q -d "$probe_group:*" 2>/dev/null
    ip netns del "$peer_ns" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

bench_peer_lan "$peer_ns"

# announce NAME FIRST COUNT GAP: devices NAME-FIRST... one every GAP seconds; prints the
# monotonic clock before the first and after the last.
announce() {
    ip netns exec "$peer_ns" "$py" - "$@" <<'PY'
import socket, sys, time
name, first, count, gap = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.77.0.2"))
start = time.monotonic()
print("%.6f" % start)
for i in range(count):
    n = first + i
    sock.sendto(("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                 "CACHE-CONTROL: max-age=1800\r\nLOCATION: http://10.77.0.2:9/d/%d.xml\r\n"
                 "NT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                 "USN: uuid:%s-%d::upnp:rootdevice\r\n\r\n" % (n, name, n)).encode(),
                ("239.255.255.250", 1900))
    time.sleep(max(0.0, start + (i + 1) * gap - time.monotonic()))
print("%.6f" % time.monotonic())
PY
}

now_monotonic() {
    "$py" -c 'import time; print("%.6f" % time.monotonic())'
}

# The probes of one binary: the entry reads the kind of the command, a variant whose index byte
# follows its largest alternative (the offset is asked of the binary's own layout below).
add_probes() {
    local binary="$1" tag="$2" symbol
    symbol="$(nm "$binary" | awk '$3 ~ /^_ZN5karvo4core5World5applyESt7variant/ && $3 !~ /\./ { print $3; exit }')"
    [ -n "$symbol" ] || fail "$binary: no World::apply symbol (a Release build with symbols is needed)"
    # A class returned by value takes the first register, the object the second, so the
    # command's address is in the third.
    perf probe -q -x "$binary" --no-demangle \
        -a "$probe_group:in_$tag=$symbol kind=+${kind_offset}(%dx):u8" ||
        fail "cannot add the entry probe to $binary"
    perf probe -q -x "$binary" --no-demangle -a "$probe_group:out_$tag=$symbol%return" ||
        fail "cannot add the return probe to $binary"
}

# The variant's index offset, from the headers of this tree (the layout has not changed).
kind_offset="$(
    cd "$root" && printf '%s\n' '#include <cstdio>' '#include "core/world/records.hpp"' \
        'int main() { karvo::core::WorldCommand c{karvo::core::Tick{}};' \
        '  auto* p = reinterpret_cast<const unsigned char*>(&c);' \
        '  for (unsigned i = sizeof c; i-- > 0;) if (p[i] == 2) { std::printf("%u", i); break; } }' |
        g++ -std=gnu++23 -I. -x c++ - -o "$tmp/offset" && "$tmp/offset"
)"
[ -n "$kind_offset" ] || fail "cannot find the command kind's offset"

echo "load: $(uptime)"
printf '| binary | devices | kind | applies | median | p90 | largest |\n|---|---|---|---|---|---|---|\n'
tag=0
for n in $sizes; do
    for arg in "$@"; do
        name="${arg%%=*}"
        binary="${arg#*=}"
        tag=$((tag + 1))
        dir="$tmp/run-$tag"
        mkdir -p "$dir/home"
        "$seed" --devices "$n" --now "$(date -u +%Y-%m-%dT%H:%M:%SZ)" --out "$dir/data" \
            >/dev/null || fail "seeding $n devices failed"
        add_probes "$binary" "$tag"
        bench_start_server "$name" "$binary" "$dir" "$port" 1200
        curl -s -o /dev/null -m 300 "http://127.0.0.1:$port/api/state" ||
            fail "$name: no answer to GET /api/state"
        sleep "$settle"

        perf record -q -k CLOCK_MONOTONIC -e "$probe_group:in_$tag" \
            -e "$probe_group:out_${tag}__return" -p "$pid" -o "$dir/perf.data" 2>/dev/null &
        recorder=$!
        sleep 1
        quiet_from="$(now_monotonic)"
        sleep "$quiet"
        new_phase="$(announce "apply-$tag" 0 "$count" "$gap" | tr '\n' ' ')"
        sleep 1
        repeat_phase="$(announce "apply-$tag" 0 "$count" "$gap" | tr '\n' ' ')"
        sleep 1
        kill -INT "$recorder"
        wait "$recorder"
        bench_stop_server
        perf probe -q -d "$probe_group:*" 2>/dev/null

        perf script -i "$dir/perf.data" -F tid,time,event,trace 2>/dev/null |
            "$py" -c '
import re, sys
name, devices = sys.argv[1], sys.argv[2]
quiet_from = float(sys.argv[3])
new_from, new_to, repeat_from, repeat_to = map(float, sys.argv[4:8])
open_at, rows = {}, {"Tick": [], "new device": [], "repeated report": []}
for line in sys.stdin:
    m = re.match(r"\s*(\d+)\s+([\d.]+):\s+\S+:(in|out)_\S*:(.*)", line)
    if not m:
        continue
    tid, t, edge, rest = m.group(1), float(m.group(2)), m.group(3), m.group(4)
    if edge == "in":
        k = re.search(r"kind=(\d+)", rest)
        open_at[tid] = (t, int(k.group(1)) if k else -1)
        continue
    if tid not in open_at:
        continue
    start, kind = open_at.pop(tid)
    us = (t - start) * 1e6
    if start < quiet_from:
        continue
    if kind == 2:
        rows["Tick"].append(us)
    elif kind == 0 and new_from <= start <= new_to + 0.5:
        rows["new device"].append(us)
    elif kind == 0 and repeat_from <= start <= repeat_to + 0.5:
        rows["repeated report"].append(us)
def show(us):
    return "%.0f µs" % us if us < 1000 else "%.2f ms" % (us / 1000)
for kind, values in rows.items():
    values.sort()
    if not values:
        print("| %s | %s | %s | 0 | | | |" % (name, devices, kind))
        continue
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    print("| %s | %s | %s | %d | %s | %s | %s |" % (name, devices, kind, len(values),
          show(pick(0.5)), show(pick(0.9)), show(values[-1])))
' "$name" "$n" "$quiet_from" $new_phase $repeat_phase
        rm -rf "$dir"
    done
done
echo "load: $(uptime)"
