#!/bin/bash
# What an idle server costs: CPU time and context switches of a server that sits on a seeded
# world with four quiet peers on its LAN and nobody asking it anything. Each binary given runs
# in turn, per world size, on a freshly seeded data folder, in one private network namespace
# (`unshare -n`, root needed) with a bridge lan0 (10.77.0.1) and four peer namespaces on it
# (10.77.0.2 to .5), as in the black-box checks; the script stops the servers by itself.
#
#   bench/idle.sh [NAME=]KARVO_BINARY...
#
# Each peer runs tests/e2e/fake_peer.py in its probe mode (SSH, HTTP and VNC ports that answer)
# and is asked for one page, so that the server's neighbour table holds it. The world is seeded
# with BENCH_IDLE_SEED (build-bench/tools/seed-world) with the current time just before the
# server starts, for each size in BENCH_IDLE_DEVICES ("1000 10000"). Once the server listens,
# it is left alone; a window of BENCH_IDLE_WINDOW (60) seconds starts at each offset of
# BENCH_IDLE_AT ("20") seconds after listening, e.g. "20 600" for start-up and a later state.
# Over a window: CPU time (utime + stime of the process, /proc/PID/stat, which keeps the time of
# threads that ended) as a percentage of one core, and context switches (voluntary +
# nonvoluntary, summed over /proc/PID/task/*/status; a thread that ended in the window takes
# its switches with it) per second. Environment also: BENCH_IDLE_PORT (18092).
# Output: one table row per binary, size and window, after `uptime` at the start and the end.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=idle.sh
. "$here/lib.sh"
root="$(cd "$here/.." && pwd)"

bench_need_binaries "$@"

bench_enter_netns "$here/idle.sh" "$@"

sizes="${BENCH_IDLE_DEVICES:-1000 10000}"
offsets="${BENCH_IDLE_AT:-20}"
window="${BENCH_IDLE_WINDOW:-60}"
port="${BENCH_IDLE_PORT:-18092}"
seed="${BENCH_IDLE_SEED:-$root/build-bench/tools/seed-world}"
py=/usr/bin/python3

bench_require curl ip setpriv "$py"
[ -x "$seed" ] || fail "no seed tool at $seed (set BENCH_IDLE_SEED)"
bench_require_binaries "$@"

tmp="$(mktemp -d /tmp/karvo-idle-bench-XXXXXX)"
peer_prefix="karvo-peer-idle-$$"
peers=(2 3 4 5)
peer_pids=()
pid=""
cleanup() {
    bench_stop_server
    local p
    for p in "${peer_pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    for p in "${peers[@]}"; do ip netns del "$peer_prefix-$p" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# The LAN: the app side on a bridge (the neighbour source ignores veth devices), each peer
# behind a veth pair of its own (so with a MAC of its own); multicast routed on both sides.
ip link set lo up && ip link add lan0 type bridge mcast_snooping 0 &&
    ip addr add 10.77.0.1/24 dev lan0 && ip link set lan0 up &&
    ip route replace 224.0.0.0/4 dev lan0 || fail "cannot set up the LAN"
for n in "${peers[@]}"; do
    ns="$peer_prefix-$n"
    ip netns add "$ns" &&
        ip link add "veth-app$n" type veth peer name veth-peer netns "$ns" &&
        ip link set "veth-app$n" master lan0 && ip link set "veth-app$n" up &&
        ip netns exec "$ns" ip link set lo up &&
        ip netns exec "$ns" ip addr add "10.77.0.$n/24" dev veth-peer &&
        ip netns exec "$ns" ip link set veth-peer up &&
        ip netns exec "$ns" ip route add 224.0.0.0/4 dev veth-peer ||
        fail "cannot add peer $n"
    ip netns exec "$ns" setpriv --pdeathsig KILL "$py" "$here/../tests/e2e/fake_peer.py" probe \
        --log "$tmp/peer$n.log" --address "10.77.0.$n" >"$tmp/peer$n.out" 2>&1 &
    peer_pids+=($!)
done
for n in "${peers[@]}"; do
    tries=0
    until [ -f "$tmp/peer$n.log" ]; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "peer $n did not start: $(cat "$tmp/peer$n.out")"
        sleep 0.1
    done
    # One request to the peer resolves it into this side's neighbour table.
    curl -s --max-time 3 -o /dev/null "http://10.77.0.$n:80/" ||
        fail "peer $n does not answer"
done

# Clock ticks, voluntary and nonvoluntary switches, threads of the server now.
sample() {
    local ticks
    ticks="$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null)" || return 1
    cat /proc/"$pid"/task/*/status 2>/dev/null | awk -v ticks="$ticks" '
        /^voluntary_ctxt_switches:/ { v += $2 }
        /^nonvoluntary_ctxt_switches:/ { n += $2; threads++ }
        END { print ticks, v, n, threads }'
}

hz="$(getconf CLK_TCK)"

run_one() {
    local name="$1" binary="$2" devices="$3"
    local dir="$tmp/runs/$name-$devices"
    mkdir -p "$dir"
    "$seed" --devices "$devices" --out "$dir/data" >"$dir/seed.out" 2>&1 ||
        fail "seeding $devices devices: $(cat "$dir/seed.out")"
    bench_start_server "$name" "$binary" "$dir" "$port" 1200
    local listening at elapsed a b
    listening=$(date +%s)
    for at in $offsets; do
        elapsed=$(($(date +%s) - listening))
        [ "$elapsed" -ge "$at" ] || sleep $((at - elapsed))
        a="$(sample)" || fail "$name: the server ended"
        sleep "$window"
        b="$(sample)" || fail "$name: the server ended"
        # shellcheck disable=SC2086
        set -- $a $b
        awk -v name="$name" -v dev="$devices" -v at="$at" -v w="$window" -v hz="$hz" \
            -v t0="$1" -v v0="$2" -v n0="$3" -v t1="$5" -v v1="$6" -v n1="$7" -v th="$8" \
            'BEGIN { printf "| %s | %d | %d–%d s | %.2f %% | %.0f | %.0f + %.0f | %d |\n",
                     name, dev, at, at + w, 100 * (t1 - t0) / hz / w,
                     ((v1 - v0) + (n1 - n0)) / w, (v1 - v0) / w, (n1 - n0) / w, th }'
    done
    bench_stop_server
    rm -rf "$dir"
}

echo "uptime at the start: $(uptime)"
echo "| binary | devices | window after listening | CPU (one core) | switches/s | voluntary + nonvoluntary /s | threads |"
echo "|---|---|---|---|---|---|---|"
for devices in $sizes; do
    for arg in "$@"; do
        run_one "${arg%%=*}" "${arg#*=}" "$devices"
    done
done
echo "uptime at the end: $(uptime)"
