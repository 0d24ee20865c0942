#!/bin/bash
# What the event fan-out costs a writer: POST /api/observations/manual timed with no
# event-stream subscriber and with many. Each binary given runs in turn on a freshly seeded
# world, inside one private network namespace with nothing but loopback (`unshare -n`, root
# needed); the script stops the servers by itself.
#
#   bench/fanout.sh [NAME=]KARVO_BINARY... [-- SEED_WORLD]
#
# Per binary and per round: BENCH_FANOUT_POSTS (30) manual observations, each of a new device,
# one after the other, with no subscriber; then BENCH_FANOUT_SUBSCRIBERS (1000) connections to
# GET /api/events held open by one client that reads every frame; the same number of
# observations again; then the client checks that every connection received an
# "observation.recorded" frame for each of them. Even rounds post with the streams first and
# without them after the client has gone. BENCH_FANOUT_ROUNDS (3) rounds, the median
# per POST of each round and of all. Environment also: BENCH_FANOUT_DEVICES (1000),
# BENCH_FANOUT_PORT (18092), BENCH_FANOUT_SETTLE (20: seconds between listening and the first
# post, while the start-up probes send their events), BENCH_FANOUT_PERF (a file: record the server with `perf record -g`
# during the posts with subscribers of the last round, one file per binary, NAME appended),
# BENCH_FANOUT_STAT (a file: count the server's futex, sendmsg, write and epoll_wait calls with
# `perf stat` over the same posts, NAME appended).
# Output: `uptime` at the start and the end, one line per binary and round (with the server's
# CPU time per POST from /proc, and the client's CPU time), and a summary.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=fanout.sh
. "$here/lib.sh"
root="$(dirname "$here")"

binaries=()
seed="$root/build-bench/tools/seed-world"
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        seed="$2"
        shift 2
        continue
    fi
    binaries+=("$1")
    shift
done
if [ ${#binaries[@]} -lt 1 ]; then
    echo "usage: $0 [NAME=]KARVO_BINARY... [-- SEED_WORLD]" >&2
    exit 2
fi

bench_enter_netns "$here/fanout.sh" "${binaries[@]}" -- "$(realpath "$seed")"

devices="${BENCH_FANOUT_DEVICES:-1000}"
posts="${BENCH_FANOUT_POSTS:-30}"
subscribers="${BENCH_FANOUT_SUBSCRIBERS:-1000}"
rounds="${BENCH_FANOUT_ROUNDS:-3}"
port="${BENCH_FANOUT_PORT:-18092}"
settle="${BENCH_FANOUT_SETTLE:-20}"
python=/usr/bin/python3

bench_require curl ip setpriv "$python"
[ -x "$seed" ] || fail "no seed-world at $seed"
ip link set lo up || fail "cannot bring loopback up"

tmp="$(mktemp -d /tmp/karvo-fanout-bench-XXXXXX)"
pid=""
client=""
stop_server() {
    if [ -n "$client" ]; then
        kill -TERM "$client" 2>/dev/null
        wait "$client" 2>/dev/null
        client=""
    fi
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        pid=""
    fi
}
cleanup() {
    stop_server
    rm -rf "$tmp"
}
trap cleanup EXIT

# Holds N event streams open and reads them all; on SIGTERM prints how many connections got
# fewer "observation.recorded" frames than expected, and how many lost frames to a lag.
cat >"$tmp/clients.py" <<'PY'
import os, selectors, signal, socket, sys

port, count, ready_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
request = (f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
           "Accept: text/event-stream\r\n\r\n").encode()
sel = selectors.DefaultSelector()
seen = {}
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ)
    seen[s] = bytearray()
stopping = False
def stop(*_):
    global stopping
    stopping = True
signal.signal(signal.SIGTERM, stop)
announced = False
while not stopping:
    for key, _ in sel.select(timeout=0.2):
        try:
            data = key.fileobj.recv(65536)
        except BlockingIOError:
            continue
        if not data:
            sel.unregister(key.fileobj)
            continue
        seen[key.fileobj] += data
    if not announced and all(b'"kind":"ready"' in b for b in seen.values()):
        open(ready_file, "w").close()
        announced = True
recorded = [b.count(b'"kind":"observation.recorded"') for b in seen.values()]
lagged = sum(1 for b in seen.values() if b'"kind":"entity.upsert","revision":0}' in b)
cpu = os.times()
print(f"{min(recorded) if recorded else 0} {max(recorded) if recorded else 0} {lagged} "
      f"{(cpu.user + cpu.system) * 1000:.0f}")
PY

# CPU time of the server so far, in ms.
server_cpu_ms() {
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) * 1000 / hz }' "/proc/$pid/stat"
}

# One manual observation of a new device; prints the status and the wall time in seconds.
post_one() {
    local i="$1"
    curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -H 'x-karvo-request: 1' \
        -H 'content-type: application/json' --data-binary \
        "{\"label\":\"fanout $i\",\"mac\":\"02:00:5e:02:$(printf %02x $((i / 256))):$(printf %02x $((i % 256)))\",\"endpoint\":\"http://10.252.$((i / 256)).$((i % 256))/\"}" \
        "http://127.0.0.1:$port/api/observations/manual"
}

# Median wall time in ms of the lines "status seconds" on stdin; flags any status but 200.
median_ms() {
    sort -k2 -n | awk '$1 != 200 { bad++ } { t[NR] = $2 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
              printf "%.2f%s", m * 1000, bad ? " (" bad " not 200)" : "" }'
}

# BENCH_FANOUT_POSTS observations of new devices, one after the other: the answers to the file
# $1, the server's CPU per POST to set_cpu.
post_set() {
    local cpu0
    cpu0="$(server_cpu_ms)"
    for _ in $(seq "$posts"); do
        next_device=$((next_device + 1))
        post_one "$next_device"
    done >"$1"
    set_cpu=$(( ($(server_cpu_ms) - cpu0) / posts ))
}
posts_without_streams() {
    post_set "$tmp/none"
    cpu_none=$set_cpu
}

echo "load: $(uptime)"
next_device=0
summary=()
for arg in "${binaries[@]}"; do
    name="${arg%%=*}"
    binary="${arg#*=}"
    [ -x "$binary" ] || fail "no server binary at $binary"
    rm -rf "$tmp/data" "$tmp/home"
    # Dated now, so that the server finds its devices present and not long gone.
    "$seed" --devices "$devices" --now "$(date -u +%Y-%m-%dT%H:%M:%SZ)" --out "$tmp/data" \
        >/dev/null || fail "seeding failed"
    bench_start_server "$name" "$binary" "$tmp" "$port"
    # The start-up work (first snapshot, first save, first ticks, the first probe of every
    # capability, each a world event) settles first.
    sleep "$settle"
    for i in 1 2 3; do post_one $((60000 + i)) >/dev/null; done
    : >"$tmp/none.all"
    : >"$tmp/many.all"
    for round in $(seq "$rounds"); do
        # Every POST adds a device and the save's cost grows with the world: odd rounds post
        # without streams first, even rounds with them, so that neither set always meets the
        # larger world.
        [ $((round % 2)) = 0 ] || posts_without_streams
        rm -f "$tmp/ready"
        "$python" "$tmp/clients.py" "$port" "$subscribers" "$tmp/ready" >"$tmp/clients" &
        client=$!
        tries=0
        until [ -e "$tmp/ready" ]; do
            kill -0 "$client" 2>/dev/null || fail "the client ended early"
            tries=$((tries + 1))
            [ $tries -le 600 ] || fail "$subscribers streams did not open"
            sleep 0.1
        done
        perf_pid=""
        if [ -n "${BENCH_FANOUT_PERF:-}" ] && [ "$round" = "$rounds" ]; then
            perf record -g -o "${BENCH_FANOUT_PERF}.$name" -p "$pid" >/dev/null 2>&1 &
            perf_pid=$!
            sleep 1
        fi
        stat_pid=""
        if [ -n "${BENCH_FANOUT_STAT:-}" ] && [ "$round" = "$rounds" ]; then
            perf stat -e syscalls:sys_enter_futex,syscalls:sys_enter_sendmsg \
                -e syscalls:sys_enter_write,syscalls:sys_enter_epoll_wait \
                -o "${BENCH_FANOUT_STAT}.$name" -p "$pid" >/dev/null 2>&1 &
            stat_pid=$!
            sleep 1
        fi
        post_set "$tmp/many"
        cpu_many=$set_cpu
        [ -z "$perf_pid" ] || { kill -INT "$perf_pid"; wait "$perf_pid" 2>/dev/null; }
        [ -z "$stat_pid" ] || { kill -INT "$stat_pid"; wait "$stat_pid" 2>/dev/null; }
        # The last frames are still on their way when the last answer arrives.
        sleep 1
        kill -TERM "$client"
        wait "$client"
        client=""
        read -r got_min got_max lagged client_ms <"$tmp/clients"
        if [ $((round % 2)) = 0 ]; then
            # The server ends the closed streams first.
            sleep 1
            posts_without_streams
        fi
        cat "$tmp/none" >>"$tmp/none.all"
        cat "$tmp/many" >>"$tmp/many.all"
        printf '%s round %d: POST median %s ms with no subscriber, %s ms with %d; ' \
            "$name" "$round" "$(median_ms <"$tmp/none")" "$(median_ms <"$tmp/many")" "$subscribers"
        printf 'server CPU per POST %d ms with none, %d ms with %d; ' "$cpu_none" "$cpu_many" \
            "$subscribers"
        printf 'observation.recorded frames per stream %s..%s of %d, %s streams lagged; ' \
            "$got_min" "$got_max" "$posts" "$lagged"
        printf 'client CPU %s ms in all\n' "$client_ms"
    done
    none="$(median_ms <"$tmp/none.all")"
    many="$(median_ms <"$tmp/many.all")"
    summary+=("$(printf '%s: POST median %s ms with no subscriber, %s ms with %d (%s)' "$name" \
        "$none" "$many" "$subscribers" \
        "$(awk -v a="${none%% *}" -v b="${many%% *}" 'BEGIN { printf "%.0f %%", b / a * 100 }')")")
    stop_server
done
echo "load: $(uptime)"
printf '%s\n' "${summary[@]}"
