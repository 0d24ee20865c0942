# Helpers for the black-box check scripts; loaded by run.sh inside the private namespace.
#
#   e2e_start DATA_DIR [ARG...]   start the binary on 127.0.0.1:$E2E_PORT, wait for the port
#   e2e_stop                      stop it (SIGTERM) and wait for it
#   e2e_run DATA_DIR [ARG...]     run the binary to its end (for start-ups that must fail)
#   http METHOD PATH [CURL_ARG...] sets HTTP_STATUS and HTTP_BODY
#   expect_eq WHAT EXPECTED ACTUAL / expect_contains WHAT TEXT PART / expect_file PATH
#   wait_for SECONDS COMMAND...   run COMMAND every half second until it succeeds; 1 on time-out
#
# The peer harness (only for scripts that call peer_setup; the others see loopback alone):
#   peer_setup                    a namespace "peer" ($PEER_NS, unique per run) joined to this one
#                                 ("app") by a veth pair: the app end is enslaved to the bridge
#                                 lan0 (10.77.0.1/24; the neighbour source ignores veth devices),
#                                 the peer end is 10.77.0.2/24; 224.0.0.0/4 routed on both sides
#   peer COMMAND...               run COMMAND in the peer namespace
#   peer_start NAME MODE [ARG...] start tests/e2e/fake_peer.py MODE in the peer namespace, its
#                                 request log in $E2E_TMP/NAME.log; wait until it is ready
#   peer_add N                    one more peer namespace with its own veth pair (so its own MAC)
#                                 on lan0, at 10.77.0.N/24; PEER_IN=$(peer_name N) makes peer and
#                                 peer_start run there
# E2E_BIND sets the address the server listens on (127.0.0.1 unless set).
# Everything the harness made is removed by e2e_finish.
#
# Every run gets KARVO_UPDATE_CHECK=0 and no hand-off, then the assignments in the array
# E2E_ENV (empty unless a check sets it; later ones win); $E2E_TMP is removed at the end. The
# output of the last start is in $E2E_TMP/out and $E2E_TMP/err.

set -u

E2E_PORT=18080
E2E_TMP="$(mktemp -d /tmp/karvo-e2e-XXXXXX)"
E2E_FAILURES=0
E2E_PID=""
E2E_ENV=()
PEER_NS=""
PEER_PIDS=()
PEER_MORE=()
E2E_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

e2e_fail() {
    echo "FAIL: $*" >&2
    E2E_FAILURES=$((E2E_FAILURES + 1))
}

expect_eq() {
    if [ "$2" != "$3" ]; then
        e2e_fail "$1"$'\n'"  expected: $(printf '%q' "$2")"$'\n'"  actual:   $(printf '%q' "$3")"
    fi
}

expect_contains() {
    case "$2" in
        *"$3"*) ;;
        *) e2e_fail "$1: $(printf '%q' "$3") not in $(printf '%q' "$2")" ;;
    esac
}

expect_file() {
    [ -f "$1" ] || e2e_fail "missing file $1"
}

expect_dir() {
    [ -d "$1" ] || e2e_fail "missing folder $1"
}

e2e_start() {
    local data="$1"
    shift
    # exec, so that $! is the server itself and not a shell around it; it dies with this shell
    # even when the shell is killed outright.
    (exec setpriv --pdeathsig KILL env -u KARVO_E2E_IN_NETNS -u KARVO_RELEASE_BASE KARVO_UPDATE_CHECK=0 KARVO_OTA_BOOTED=1 \
        HOME="$E2E_TMP/home" "${E2E_ENV[@]}" "$KARVO_BINARY" --bind "${E2E_BIND:-127.0.0.1}:$E2E_PORT" \
        --data "$data" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err") &
    E2E_PID=$!
    local tries=0
    # Sanitizer builds start slowly; give up after about a minute.
    until curl -s -o /dev/null "http://127.0.0.1:$E2E_PORT/"; do
        if ! kill -0 "$E2E_PID" 2>/dev/null; then
            wait "$E2E_PID"
            e2e_fail "the server ended during start-up (status $?): $(cat "$E2E_TMP/err")"
            E2E_PID=""
            return 1
        fi
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then
            e2e_fail "the server did not listen on port $E2E_PORT"
            e2e_stop
            return 1
        fi
        sleep 0.1
    done
}

e2e_stop() {
    [ -n "$E2E_PID" ] || return 0
    kill -TERM "$E2E_PID" 2>/dev/null
    # A server that does not stop is a failure with its standard error, not a hung check.
    local tries=0 state
    while state="$(cut -d' ' -f3 "/proc/$E2E_PID/stat" 2>/dev/null)" && [ "$state" != Z ]; do
        tries=$((tries + 1))
        if [ $tries -gt 1200 ]; then
            kill -KILL "$E2E_PID" 2>/dev/null
            e2e_fail "the server did not stop on SIGTERM: $(tail -c 3000 "$E2E_TMP/err")"
            break
        fi
        sleep 0.1
    done
    wait "$E2E_PID" 2>/dev/null
    E2E_PID=""
}

e2e_run() {
    local data="$1"
    shift
    env -u KARVO_E2E_IN_NETNS -u KARVO_RELEASE_BASE KARVO_UPDATE_CHECK=0 KARVO_OTA_BOOTED=1 \
        HOME="$E2E_TMP/home" "$KARVO_BINARY" --bind "127.0.0.1:$E2E_PORT" --data "$data" "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err"
}

http() {
    local method="$1" path="$2"
    shift 2
    local response
    response="$(curl -s --max-time 30 -X "$method" -w '\n%{http_code}' "$@" "http://127.0.0.1:$E2E_PORT$path")"
    HTTP_STATUS="${response##*$'\n'}"
    HTTP_BODY="${response%$'\n'*}"
}

# A state-changing API call as the web app makes it: the guard's request marker and a JSON body.
api() {
    local method="$1" path="$2" body="$3"
    shift 3
    http "$method" "$path" -H 'x-karvo-request: 1' -H 'content-type: application/json' \
        --data-binary "$body" "$@"
}

wait_for() {
    local seconds="$1"
    shift
    local tries=$((seconds * 2))
    until "$@"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.5
    done
}

peer_setup() {
    PEER_NS="karvo-peer-$$-$RANDOM"
    ip netns add "$PEER_NS" || { e2e_fail "cannot create the peer namespace"; PEER_NS=""; return 1; }
    ip link add lan0 type bridge mcast_snooping 0 &&
        ip link add veth-app type veth peer name veth-peer netns "$PEER_NS" &&
        ip link set veth-app master lan0 &&
        ip addr add 10.77.0.1/24 dev lan0 &&
        ip link set veth-app up && ip link set lan0 up &&
        ip route replace 224.0.0.0/4 dev lan0 &&
        peer ip link set lo up &&
        peer ip addr add 10.77.0.2/24 dev veth-peer &&
        peer ip link set veth-peer up &&
        peer ip route add 224.0.0.0/4 dev veth-peer ||
        { e2e_fail "cannot join the peer namespace"; return 1; }
}

peer() {
    ip netns exec "${PEER_IN:-$PEER_NS}" "$@"
}

peer_name() {
    echo "$PEER_NS-$1"
}

peer_add() {
    local ns
    ns="$(peer_name "$1")"
    ip netns add "$ns" || { e2e_fail "cannot create the peer namespace $ns"; return 1; }
    PEER_MORE+=("$ns")
    ip link add "veth-app$1" type veth peer name veth-peer netns "$ns" &&
        ip link set "veth-app$1" master lan0 && ip link set "veth-app$1" up &&
        ip netns exec "$ns" ip link set lo up &&
        ip netns exec "$ns" ip addr add "10.77.0.$1/24" dev veth-peer &&
        ip netns exec "$ns" ip link set veth-peer up &&
        ip netns exec "$ns" ip route add 224.0.0.0/4 dev veth-peer ||
        { e2e_fail "cannot join the peer namespace $ns"; return 1; }
}

peer_start() {
    local name="$1" mode="$2"
    shift 2
    rm -f "$E2E_TMP/$name.log"
    ip netns exec "${PEER_IN:-$PEER_NS}" setpriv --pdeathsig KILL \
        python3 "$E2E_HERE/fake_peer.py" "$mode" --log "$E2E_TMP/$name.log" "$@" \
        >"$E2E_TMP/$name.out" 2>&1 &
    PEER_PIDS+=($!)
    wait_for 10 test -f "$E2E_TMP/$name.log" ||
        { e2e_fail "fake peer $name did not start: $(cat "$E2E_TMP/$name.out")"; return 1; }
}

peer_teardown() {
    local pid ns
    for pid in "${PEER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    PEER_PIDS=()
    for ns in "${PEER_MORE[@]}"; do ip netns del "$ns" 2>/dev/null; done
    PEER_MORE=()
    [ -n "$PEER_NS" ] && ip netns del "$PEER_NS" 2>/dev/null
    # The veth pair went with the peer namespace; the bridge stays in this one until removed.
    [ -n "$PEER_NS" ] && ip link del lan0 2>/dev/null
    PEER_NS=""
}

e2e_finish() {
    e2e_stop
    peer_teardown
    rm -rf "$E2E_TMP"
    if [ "$E2E_FAILURES" -ne 0 ]; then
        echo "$E2E_FAILURES check(s) failed" >&2
        return 1
    fi
    echo "ok"
}
