# Shared by the scripts that measure the built server from outside: sourced, not run.
# The sourcing script sets `bench_name` (its file name, for messages) before it sources this.

fail() {
    echo "$bench_name: $*" >&2
    exit 1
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
