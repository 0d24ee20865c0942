# The reachability probe through the peer harness: an http service of the peer with nothing
# listening is "unreachable"; once a server answers 503 it is "degraded" after the 30 s backoff.

peer_setup || return 1
data="$E2E_TMP/data"
e2e_start "$data" || return 1

api POST /api/observations/manual '{"label":"Peer web","endpoint":"http://10.77.0.2:8080/"}'
expect_eq "POST /api/observations/manual" 200 "$HTTP_STATUS"

reach_holds() { grep -q "$1" "$data/reach.json" 2>/dev/null; }
wait_for 15 reach_holds '"reachability": "unreachable"' ||
    e2e_fail "no unreachable record: $(cat "$data/reach.json" 2>/dev/null)"
record="$(cat "$data/reach.json")"
expect_contains "the record key" "$record" '|http|8080": {'
expect_contains "the target" "$record" '"target": "10.77.0.2:8080"'
expect_contains "the error of a connection probe" "$record" '"error": "unreachable"'
http GET /api/capabilities
expect_contains "the capability shows it" "$HTTP_BODY" '"reachability":"unreachable"'

cat >"$E2E_TMP/answers.json" <<'JSON'
{"/": {"status": 503, "reason": "Service Unavailable", "body": "busy"}}
JSON
peer_start web http --port 8080 --answers "$E2E_TMP/answers.json" || return 1
wait_for 45 reach_holds '"reachability": "degraded"' ||
    e2e_fail "no degraded record: $(cat "$data/reach.json")"
expect_contains "the server error" "$(cat "$data/reach.json")" '"error": "server_error"'
expect_contains "a HEAD request" "$(cat "$E2E_TMP/web.log")" 'HEAD / HTTP/1.0\r\nHost: 10.77.0.2\r\n'
http GET /api/capabilities
expect_contains "the capability shows it" "$HTTP_BODY" '"reachability":"degraded"'
