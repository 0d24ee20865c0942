# Shared by the scripts that measure the built server from outside: sourced, not run.
# The sourcing script sets `bench_name` (its file name, for messages) before it sources this.

fail() {
    echo "$bench_name: $*" >&2
    exit 1
}

# Exits with the usage line unless at least one [NAME=]BINARY argument is given.
bench_need_binaries() {
    if [ $# -lt 1 ]; then
        echo "usage: $0 [NAME=]KARVO_BINARY..." >&2
        exit 2
    fi
}

# Runs the calling script again inside a private network namespace (the server multicasts and
# probes once it runs), its [NAME=]BINARY arguments made absolute as NAME=PATH; arguments after
# "--" are passed on as they are. Returns only when already inside.
bench_enter_netns() {
    local script="$1"
    shift
    [ "${KARVO_BENCH_IN_NETNS:-}" = 1 ] && return 0
    local args=() arg name
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        arg="$1"
        name="${arg%%=*}"
        [ "$name" != "$arg" ] || name="$arg"
        args+=("$name=$(realpath "${arg#*=}")")
        shift
    done
    exec env KARVO_BENCH_IN_NETNS=1 unshare -n -- bash "$script" "${args[@]}" "$@"
}

# Starts BINARY on 127.0.0.1:PORT with its data in DIR/data (home, standard output and error in
# DIR too), as the global `pid`, and waits until it answers; fails after TRIES tenths of a second.
bench_start_server() {
    local label="$1" binary="$2" dir="$3" port="$4" tries_left="${5:-600}"
    (exec setpriv --pdeathsig KILL env -u KARVO_BENCH_IN_NETNS -u KARVO_RELEASE_BASE \
        KARVO_UPDATE_CHECK=0 KARVO_OTA_BOOTED=1 HOME="$dir/home" \
        "$binary" --bind "127.0.0.1:$port" --data "$dir/data" >"$dir/out" 2>"$dir/err") &
    pid=$!
    until curl -s -o /dev/null "http://127.0.0.1:$port/"; do
        kill -0 "$pid" 2>/dev/null || { pid=""; fail "$label: the server ended: $(cat "$dir/err")"; }
        tries_left=$((tries_left - 1))
        [ $tries_left -gt 0 ] || fail "$label: the server did not listen on port $port"
        sleep 0.1
    done
}

# Fails unless every named tool is on PATH (make deps installs them).
bench_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is missing (make deps)"
    done
}

# Fails unless every [NAME=]BINARY argument names an executable file.
bench_require_binaries() {
    local arg
    for arg in "$@"; do
        [ -x "${arg#*=}" ] || fail "no server binary at ${arg#*=}"
    done
}

# Stops the server started as the global `pid` with SIGTERM (it saves its world), killing it if
# it has not ended within 60 s.
bench_stop_server() {
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "  (the server did not stop within 60 s of SIGTERM; killed)"
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    pid=""
}

# The LAN of one peer, from inside the private namespace: the app side on a bridge lan0
# (10.77.0.1; the neighbour source ignores veth devices), the peer namespace PEER_NS (10.77.0.2)
# behind a veth pair, multicast routed on both sides.
bench_peer_lan() {
    local peer_ns="$1"
    ip link set lo up && ip netns add "$peer_ns" &&
        ip link add lan0 type bridge mcast_snooping 0 &&
        ip link add veth-app type veth peer name veth-peer netns "$peer_ns" &&
        ip link set veth-app master lan0 && ip addr add 10.77.0.1/24 dev lan0 &&
        ip link set veth-app up && ip link set lan0 up &&
        ip route replace 224.0.0.0/4 dev lan0 &&
        ip netns exec "$peer_ns" ip link set lo up &&
        ip netns exec "$peer_ns" ip addr add 10.77.0.2/24 dev veth-peer &&
        ip netns exec "$peer_ns" ip link set veth-peer up &&
        ip netns exec "$peer_ns" ip route add 224.0.0.0/4 dev veth-peer ||
        fail "cannot set up the LAN"
}
