# Helpers for the black-box check scripts; loaded by run.sh inside the private namespace.
#
#   e2e_start DATA_DIR [ARG...]   start the binary on 127.0.0.1:$E2E_PORT, wait for the port
#   e2e_stop                      stop it (SIGTERM) and wait for it
#   e2e_run DATA_DIR [ARG...]     run the binary to its end (for start-ups that must fail)
#   http METHOD PATH [CURL_ARG...] sets HTTP_STATUS and HTTP_BODY
#   expect_eq WHAT EXPECTED ACTUAL / expect_contains WHAT TEXT PART / expect_file PATH
#
# Every run gets KARVO_UPDATE_CHECK=0 and no hand-off; $E2E_TMP is removed at the end. The
# output of the last start is in $E2E_TMP/out and $E2E_TMP/err.

set -u

E2E_PORT=18080
E2E_TMP="$(mktemp -d /tmp/karvo-e2e-XXXXXX)"
E2E_FAILURES=0
E2E_PID=""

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
        HOME="$E2E_TMP/home" "$KARVO_BINARY" --bind "127.0.0.1:$E2E_PORT" --data "$data" "$@" \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err") &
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

e2e_finish() {
    e2e_stop
    rm -rf "$E2E_TMP"
    if [ "$E2E_FAILURES" -ne 0 ]; then
        echo "$E2E_FAILURES check(s) failed" >&2
        return 1
    fi
    echo "ok"
}
