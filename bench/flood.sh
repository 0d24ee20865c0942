#!/bin/bash
# One peer on the LAN floods SSDP announcements of made-up devices, then a person adds a manual
# entry: how fast the server takes the flood in, how its memory moves, and how long the person
# waits. Each binary given runs in turn, on a fresh data folder, in one private network
# namespace (`unshare -n`, root needed) with a bridge lan0 (10.77.0.1) and a peer namespace
# (10.77.0.2) on it, as in the black-box checks; the script stops the servers by itself.
#
#   bench/flood.sh [NAME=]KARVO_BINARY...
#
# The peer sends BENCH_FLOOD_COUNT (20000) `NOTIFY ssdp:alive` datagrams with distinct
# `USN: uuid:fake-N::upnp:rootdevice` and `LOCATION: http://10.77.0.2:9/d/N.xml` (nothing listens
# there) to 239.255.255.250:1900 at BENCH_FLOOD_RATE (2000) a second; as the last one leaves, one
# POST /api/observations/manual (curl --max-time 120). Once a second during the flood and for
# BENCH_FLOOD_AFTER (60) seconds after it: VmRSS, and the revision, the entity count and the
# made-up devices of GET /api/state (each request --max-time 30, started on the second whether
# or not the one before has answered). Environment also: BENCH_FLOOD_PORT (18091),
# BENCH_FLOOD_EVERY (5: seconds between the rows printed; every second is in the raw rows kept
# in BENCH_FLOOD_KEEP when set).
# Output: per binary a table and a summary, after `uptime` at the start and the end.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=flood.sh
. "$here/lib.sh"

bench_need_binaries "$@"

bench_enter_netns "$here/flood.sh" "$@"

count="${BENCH_FLOOD_COUNT:-20000}"
rate="${BENCH_FLOOD_RATE:-2000}"
after="${BENCH_FLOOD_AFTER:-60}"
port="${BENCH_FLOOD_PORT:-18091}"
every="${BENCH_FLOOD_EVERY:-5}"

bench_require curl ip setpriv python3 du
bench_require_binaries "$@"

tmp="$(mktemp -d /tmp/karvo-flood-bench-XXXXXX)"
peer_ns="karvo-peer-flood-$$"
pid=""
cleanup() {
    bench_stop_server
    ip netns del "$peer_ns" 2>/dev/null
    if [ -n "${BENCH_FLOOD_KEEP:-}" ]; then
        mkdir -p "$BENCH_FLOOD_KEEP" && cp -r "$tmp"/runs "$BENCH_FLOOD_KEEP"/ 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

bench_peer_lan "$peer_ns"

# send FIRST COUNT RATE NAME: devices NAME-FIRST... at RATE a second; prints the seconds it took.
send() {
    ip netns exec "$peer_ns" python3 - "$@" <<'PY'
import socket, sys, time
first, count, rate, name = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.77.0.2"))
start = time.monotonic()
for i in range(count):
    n = first + i
    sock.sendto(("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                 "CACHE-CONTROL: max-age=1800\r\nLOCATION: http://10.77.0.2:9/d/%d.xml\r\n"
                 "NT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                 "USN: uuid:%s-%d::upnp:rootdevice\r\n\r\n" % (n, name, n)).encode(),
                ("239.255.255.250", 1900))
    if i % 20 == 19:
        ahead = start + (i + 1) / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
print("%.1f" % (time.monotonic() - start))
PY
}

rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null
}

# Datagrams the kernel dropped for the server's SSDP sockets (port 1900: receive buffer full).
ssdp_drops() {
    awk '$2 ~ /:076C$/ { n += $NF } END { print n + 0 }' /proc/net/udp
}

run_one() {
    local name="$1" binary="$2"
    local dir="$tmp/runs/$name"
    mkdir -p "$dir/samples"
    bench_start_server "$name" "$binary" "$dir" "$port" 600
    # The SSDP listener joins its group as discovery starts: one device first, until it is seen.
    local tries=0
    until curl -s --max-time 10 "http://127.0.0.1:$port/api/state" | grep -q 'warm-0'; do
        send 0 1 1 warm >/dev/null
        tries=$((tries + 1))
        [ $tries -le 60 ] || fail "$name: the peer's announcements never reached the server"
        sleep 1
    done
    sleep 2
    local drops0 rss0
    drops0="$(ssdp_drops)"
    rss0="$(rss_kb)"

    # The flood; as it ends, the person's POST.
    (
        send 0 "$count" "$rate" fake >"$dir/sent"
        curl -s -o "$dir/post.body" --max-time 120 -w '%{http_code} %{time_total}' \
            -H 'x-karvo-request: 1' -H 'content-type: application/json' \
            --data-binary '{"label":"NAS","mac":"a8:bb:cc:dd:ee:01","endpoint":"smb://127.0.0.2/share"}' \
            "http://127.0.0.1:$port/api/observations/manual" >"$dir/post"
    ) &
    local flood=$! start t=0 flood_end="" gets=()
    start=$(date +%s%N)
    while :; do
        # On the second from the flood's start, whatever the requests before are doing.
        local due=$((start + t * 1000000000)) now
        now=$(date +%s%N)
        [ "$now" -ge "$due" ] || sleep "$(awk -v d=$((due - now)) 'BEGIN { printf "%.3f", d / 1e9 }')"
        rss_kb >"$dir/samples/$t.rss"
        curl -s --max-time 30 -o "$dir/samples/$t.json" -w '%{http_code} %{time_total}' \
            "http://127.0.0.1:$port/api/state" >"$dir/samples/$t.meta" 2>/dev/null &
        gets+=($!)
        if [ -z "$flood_end" ] && [ -s "$dir/sent" ]; then flood_end=$t; fi
        if [ -n "$flood_end" ] && [ "$t" -ge $((flood_end + after)) ]; then break; fi
        t=$((t + 1))
    done
    wait "$flood" "${gets[@]}"
    local drops1 hwm
    drops1="$(ssdp_drops)"
    hwm="$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")"
    du -sk "$dir/data" | awk '{ print $1 }' >"$dir/du"
    bench_stop_server

    echo "== $name: $binary"
    python3 - "$dir" "$every" "$rss0" "$hwm" "$((drops1 - drops0))" "$count" <<'PY'
import json, os, re, sys
d, every, rss0, hwm, drops, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
samples = os.path.join(d, "samples")
rows = []
t = 0
while os.path.exists(os.path.join(samples, "%d.rss" % t)):
    rss = open(os.path.join(samples, "%d.rss" % t)).read().strip()
    meta = open(os.path.join(samples, "%d.meta" % t)).read().split() if os.path.exists(os.path.join(samples, "%d.meta" % t)) else []
    row = {"t": t, "rss": int(rss) // 1024 if rss else None, "rev": None, "ent": None, "fake": None,
           "get": None}
    if len(meta) == 2 and meta[0] == "200":
        text = open(os.path.join(samples, "%d.json" % t)).read()
        state = json.loads(text)
        row.update(rev=state["revision"], ent=len(state["entities"]),
                   fake=len(set(re.findall(r"fake-(\d+)", text))), get=float(meta[1]))
    rows.append(row)
    t += 1
sent = float(open(os.path.join(d, "sent")).read())
post = open(os.path.join(d, "post")).read().split()

def cell(v, fmt="%s"):
    return "–" if v is None else fmt % v

print("| s | VmRSS MB | revision | entities | made-up devices | devices/s | GET /api/state |")
print("|---|---|---|---|---|---|---|")
last = None
for row in rows:
    if row["t"] % every and row["t"] != rows[-1]["t"]:
        continue
    rate = None
    if row["fake"] is not None and last is not None:
        rate = (row["fake"] - last["fake"]) / (row["t"] - last["t"])
    print("| %d | %s | %s | %s | %s | %s | %s |" % (
        row["t"], cell(row["rss"]), cell(row["rev"]), cell(row["ent"]), cell(row["fake"]),
        cell(rate, "%.0f"), "no answer within 30 s" if row["get"] is None else "%.2f s" % row["get"]))
    if row["fake"] is not None:
        last = row
answered = [r for r in rows if r["get"] is not None]
print()
print("- flood: %d datagrams sent in %.1f s; the kernel dropped %d at the server's SSDP sockets"
      % (count, sent, drops))
if len(post) == 2 and post[0] != "000":
    print("- POST /api/observations/manual after the flood: %s in %.2f s" % (post[0], float(post[1])))
else:
    print("- POST /api/observations/manual after the flood: no answer within 120 s")
print("- VmRSS before the flood %d MB, peak (VmHWM) %d MB; data folder after: %.1f MB"
      % (rss0 // 1024, hwm // 1024, int(open(os.path.join(d, "du")).read()) / 1024))
print("- GET /api/state answered %d of %d samples (slowest %.2f s)"
      % (len(answered), len(rows), max((r["get"] for r in answered), default=0)))
PY
}

echo "uptime at the start: $(uptime)"
for arg in "$@"; do
    run_one "${arg%%=*}" "${arg#*=}"
done
echo "uptime at the end: $(uptime)"
