#!/bin/bash
# Measures the built server over HTTP on a seeded world: GET /api/state and GET /api/resolve
# with wrk for a fixed time each, and the server's resident memory at idle after start-up and
# after the run. The server multicasts and probes once it runs, so it runs only inside a private
# network namespace with nothing but loopback (root needed); the script stops it by itself.
#
#   bench/http.sh [KARVO_BINARY [SEED_WORLD]]
#
# Environment: BENCH_HTTP_DEVICES (1000), BENCH_HTTP_SECONDS (5), BENCH_HTTP_PORT (18090),
# BENCH_HTTP_STARTUP_ONLY (0; 1: stop after the start-up figures), BENCH_HTTP_RESTART (0; 1: after
# the first start, let the server run BENCH_HTTP_RESTART_AFTER (25) seconds, stop it with SIGTERM
# and time a second start on the data it saved),
# BENCH_HTTP_SEED_AT (the moment the world is seeded at, RFC 3339; default now, so that its
# devices are live and probed; a date long past gives a world where nothing is live),
# BENCH_HTTP_NGINX (an nginx binary: the same bodies are then also served from files by nginx on
# the next port, as the floor of what sending those bytes costs), BENCH_HTTP_IDLE (0: seconds of
# idle over which CPU time and wake-ups are counted, after BENCH_HTTP_IDLE_SETTLE (30) seconds
# more of settling), BENCH_HTTP_CYCLES (0: load
# cycles after the single requests, each BENCH_HTTP_CYCLE_SECONDS (20) of GET /api/state with
# wrk, BENCH_HTTP_CYCLE_POSTS (300) manual observations and BENCH_HTTP_CYCLE_PAUSE (10) seconds
# idle, then the resident memory).
# Output: one line per figure, "devices<TAB>measure<TAB>value".
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=http.sh
. "$here/lib.sh"
root="$(dirname "$here")"
binary="$(realpath "${1:-$root/build-bench/src/karvo}")"
seed="$(realpath "${2:-$root/build-bench/tools/seed-world}")"
devices="${BENCH_HTTP_DEVICES:-1000}"
seconds="${BENCH_HTTP_SECONDS:-5}"
port="${BENCH_HTTP_PORT:-18090}"

if [ "${KARVO_BENCH_IN_NETNS:-}" != 1 ]; then
    exec env KARVO_BENCH_IN_NETNS=1 unshare -n -- bash "$here/http.sh" "$binary" "$seed"
fi

bench_require wrk curl ip setpriv
[ -x "$binary" ] || fail "no server binary at $binary"
[ -x "$seed" ] || fail "no seed-world at $seed"
ip link set lo up || fail "cannot bring loopback up"

tmp="$(mktemp -d /tmp/karvo-http-bench-XXXXXX)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# Dated now unless told otherwise, so that the server finds its devices present and not long gone.
seed_at="${BENCH_HTTP_SEED_AT:-$(date -u +%Y-%m-%dT%H:%M:%SZ)}"
"$seed" --devices "$devices" --now "$seed_at" --out "$tmp/data" >/dev/null ||
    fail "seeding failed"

row() {
    printf '%s\t%s\t%s\n' "$devices" "$1" "$2"
}

rss_kb() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"
}

# Starts the server on the data folder and gives two rows: to listening and to the world served,
# named by LABEL ("start-up", "restart").
timed_start() {
    local label="$1" started
    started=$(date +%s%N)
    bench_start_server server "$binary" "$tmp" "$port"
    row "http $label to listening" "$(( ($(date +%s%N) - started) / 1000000 )) ms"
    # The world's answer waits for the first publication: load, re-ingest and repairs done.
    curl -s -o /dev/null -m 300 "http://127.0.0.1:$port/api/state" ||
        fail "no answer to GET /api/state after the $label"
    row "http $label to the world served" "$(( ($(date +%s%N) - started) / 1000000 )) ms"
}

timed_start start-up
if [ "${BENCH_HTTP_RESTART:-0}" = 1 ]; then
    # The same data folder once the server has run and saved it: the start after the first.
    sleep "${BENCH_HTTP_RESTART_AFTER:-25}"
    kill -TERM "$pid"
    wait "$pid"
    pid=""
    timed_start restart
fi
[ "${BENCH_HTTP_STARTUP_ONLY:-0}" = 1 ] && exit 0

# Let the start-up work (first snapshot, first save, first ticks) settle before measuring idle.
sleep 3
row "http idle VmRSS after start-up" "$(( $(rss_kb) / 1024 )) MB"

# Idle cost: CPU time of all threads and their context switches (each a wake-up) over
# BENCH_HTTP_IDLE seconds (0: skipped) with nothing asking, after a further settling pause.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$pid/stat"
}
switches() {
    cat /proc/"$pid"/task/*/status 2>/dev/null |
        awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
idle="${BENCH_HTTP_IDLE:-0}"
if [ "$idle" -gt 0 ]; then
    sleep "${BENCH_HTTP_IDLE_SETTLE:-30}"
    hz="$(getconf CLK_TCK)"
    t0="$(cpu_ticks)" s0="$(switches)"
    sleep "$idle"
    t1="$(cpu_ticks)" s1="$(switches)"
    row "http idle CPU over ${idle} s" "$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$idle" \
        'BEGIN { printf "%.2f %% of a core", (b - a) / hz / s * 100 }'), $(( (s1 - s0) / idle )) wake-ups/s"
fi

# The median wall time of 20 requests made one after the other, in ms.
one_request() {
    local url="$1"
    for _ in $(seq 20); do curl -s -o /dev/null -w '%{time_total}\n' "$url"; done |
        sort -n | awk '{ t[NR] = $1 } END { printf "%.2f ms", (t[10] + t[11]) / 2 * 1000 }'
}

measure() {
    local label="$1" url="$2" status size single out rps p50 p99 non2xx
    status="$(curl -s -o /dev/null -w '%{http_code}' "$url")"
    size="$(curl -s -o /dev/null -w '%{size_download}' "$url")"
    single="$(one_request "$url")"
    out="$(wrk -t 2 -c 16 -d "${seconds}s" --latency "$url" 2>&1)"
    rps="$(awk '/^Requests\/sec:/ { printf "%d", $2 }' <<<"$out")"
    p50="$(awk '$1 == "50%" { print $2 }' <<<"$out")"
    p99="$(awk '$1 == "99%" { print $2 }' <<<"$out")"
    non2xx="$(awk '/Non-2xx/ { print $NF }' <<<"$out")"
    row "http $label (status $status, $size bytes)" "one request $single; ${rps:-?} req/s, p50 ${p50:-?}, p99 ${p99:-?}${non2xx:+, $non2xx non-2xx}"
}

routes=("/api/state" "/api/capabilities" "/api/entities" "/api/resolve?q=nas")
for path in "${routes[@]}"; do
    measure "GET $path" "http://127.0.0.1:$port$path"
done

# A manual observation of a new device: the median of 20, each its own device, one after the other.
manual_post() {
    local i
    for i in $(seq 20); do
        curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -H 'x-karvo-request: 1' \
            -H 'content-type: application/json' --data-binary \
            "{\"label\":\"bench $i\",\"mac\":\"02:00:5e:00:ff:$(printf %02x "$i")\",\"endpoint\":\"http://10.254.0.$i/\"}" \
            "http://127.0.0.1:$port/api/observations/manual"
    done | sort -k2 -n | awk '$1 != 200 { bad++ } { t[NR] = $2 }
        END { printf "one request %.2f ms%s", (t[10] + t[11]) / 2 * 1000, bad ? ", " bad " not 200" : "" }'
}
row "http POST /api/observations/manual" "$(manual_post)"

# Load cycles: GET load for a while, then manual observations (eight at a time), then a pause;
# the resident memory after each. The same devices are posted in every cycle, so after the
# first the world does not grow and neither should the memory.
manual_burst() {
    local i
    for i in $(seq "${BENCH_HTTP_CYCLE_POSTS:-300}"); do
        printf '{"label":"cycle %d","mac":"02:00:5e:01:%02x:%02x","endpoint":"http://10.253.%d.%d/"}\n' \
            "$i" $((i / 256)) $((i % 256)) $((i / 256)) $((i % 256))
    done | xargs -d '\n' -P 8 -I{} curl -s -o /dev/null -H 'x-karvo-request: 1' \
        -H 'content-type: application/json' --data-binary '{}' \
        "http://127.0.0.1:$port/api/observations/manual"
}
cycles="${BENCH_HTTP_CYCLES:-0}"
first_cycle_kb=""
for cycle in $(seq "$cycles"); do
    wrk -t 2 -c 16 -d "${BENCH_HTTP_CYCLE_SECONDS:-20}s" "http://127.0.0.1:$port/api/state" >/dev/null 2>&1
    manual_burst
    sleep "${BENCH_HTTP_CYCLE_PAUSE:-10}"
    kb="$(rss_kb)"
    [ -n "$first_cycle_kb" ] || first_cycle_kb="$kb"
    row "http VmRSS after load cycle $cycle" "$((kb / 1024)) MB ($(awk -v a="$kb" -v b="$first_cycle_kb" 'BEGIN { printf "%.2f", a / b }')× the first)"
done

# The same bytes from files, served by nginx with one worker per core.
if [ -n "${BENCH_HTTP_NGINX:-}" ]; then
    mkdir -p "$tmp/nginx/files/api" "$tmp/nginx/logs"
    chmod 755 "$tmp"
    for path in "${routes[@]}"; do
        curl -s -o "$tmp/nginx/files${path//\?/_}" "http://127.0.0.1:$port$path"
    done
    chmod -R a+rX "$tmp/nginx"
    cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    default_type application/json;
    server {
        listen 127.0.0.1:$((port + 1));
        root $tmp/nginx/files;
    }
}
CONF
    "$BENCH_HTTP_NGINX" -p "$tmp/nginx" -e "$tmp/nginx/logs/error.log" -c "$tmp/nginx/nginx.conf" ||
        fail "nginx did not start"
    sleep 0.5
    for path in "${routes[@]}"; do
        measure "nginx, same bytes as GET $path" "http://127.0.0.1:$((port + 1))${path//\?/_}"
    done
    kill -TERM "$(cat "$tmp/nginx/nginx.pid")"
fi

row "http VmRSS after the run" "$(( $(rss_kb) / 1024 )) MB"
row "http peak VmHWM" "$(( $(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") / 1024 )) MB"
