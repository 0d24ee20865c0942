# Manual entries through the real server: create with a new host, edit, a stale edit, delete;
# an http entry at the peer with nothing listening is probed as unreachable; an inspection;
# and a candidate accepted into an entry.

peer_setup || return 1
data="$E2E_TMP/data"
e2e_start "$data" || return 1

id_of() { printf '%s' "$1" | sed -n 's/.*"observation_id":"\([0-9]*\)".*/\1/p'; }

api POST /api/manual-entries '{"url":"ssh://nas.local","host":{"mode":"new","label":"NAS"}}'
expect_eq "create" 200 "$HTTP_STATUS"
first="$(id_of "$HTTP_BODY")"
[ -n "$first" ] || e2e_fail "create answer: $HTTP_BODY"
expect_contains "a capability" "$HTTP_BODY" '"capability_id":"'

api PUT "/api/manual-entries/$first" '{"url":"ssh://nas.local:2222","host":{"mode":"keep"}}'
expect_eq "edit" 200 "$HTTP_STATUS"
second="$(id_of "$HTTP_BODY")"
[ -n "$second" ] && [ "$second" != "$first" ] || e2e_fail "edit answer: $HTTP_BODY"

api PUT "/api/manual-entries/$first" '{"url":"ssh://nas.local:2200","host":{"mode":"keep"}}'
expect_eq "stale edit" 409 "$HTTP_STATUS"
expect_contains "stale edit names the newer one" "$HTTP_BODY" \
    "\"error\":\"superseded\",\"message\":\"这条入口已经被改过，请重新载入\",\"observation_id\":\"$second\",\"revision\":"

http GET /api/capabilities
expect_contains "the edited port" "$HTTP_BODY" '"url":"ssh://nas.local:2222"'

api DELETE "/api/manual-entries/$second" ''
expect_eq "delete" 200 "$HTTP_STATUS"
expect_contains "delete answer" "$HTTP_BODY" '{"capability_id":null,"observation_id":null,"revision":'
retired() {
    [ "$(sqlite3 "$data/karvo.db" "SELECT count(*) FROM manual_pins WHERE kind = 'capability' AND retired_at IS NOT NULL")" = 1 ]
}
wait_for 10 retired || e2e_fail "the entry's pin was not retired"
api DELETE "/api/manual-entries/$second" ''
expect_eq "second delete" 409 "$HTTP_STATUS"
expect_contains "second delete names none" "$HTTP_BODY" '"observation_id":null'

# An http entry at the peer, where nothing listens.
api POST /api/manual-entries '{"url":"http://10.77.0.2:8080/","host":{"mode":"new","label":"Peer"}}'
expect_eq "create at the peer" 200 "$HTTP_STATUS"
reach_holds() { grep -q "$1" "$data/reach.json" 2>/dev/null; }
wait_for 15 reach_holds '"target": "10.77.0.2:8080"' ||
    e2e_fail "no record of the entry: $(cat "$data/reach.json" 2>/dev/null)"
record="$(cat "$data/reach.json")"
case "$record" in
*'"error": "unreachable"'* | *'"error": "refused"'*) ;;
*) e2e_fail "the entry is not unreachable: $record" ;;
esac

api POST /api/inspect '{"url":"ssh://10.77.0.2"}'
expect_eq "inspect" 200 "$HTTP_STATUS"
expect_contains "inspect of a closed port" "$HTTP_BODY" '"error":"refused"'
expect_contains "inspect target" "$HTTP_BODY" '"port":22,"reachable":false,"scheme":"ssh","site":null,"target_class":"lan"'
api POST /api/inspect '{"url":"telnet://10.77.0.2"}'
expect_eq "inspect of a bookmark address" '200 {"reason":"scheme","target_class":"bookmark"}' \
    "$HTTP_STATUS $HTTP_BODY"

# A candidate written between two starts is accepted into an entry.
e2e_stop
sqlite3 "$data/karvo.db" "INSERT INTO candidates (address, port, scheme, path, title, \
    first_seen_at, last_seen_at, last_checked_at, status) VALUES ('files.local', 22, 'ssh', '', \
    'Files', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', 'new')"
e2e_start "$data" || return 1
candidate="$(sqlite3 "$data/karvo.db" "SELECT id FROM candidates WHERE address = 'files.local'")"
api POST "/api/candidates/$candidate/accept" ''
expect_eq "accept" 200 "$HTTP_STATUS"
expect_contains "accept answer" "$HTTP_BODY" '"observation_id":"'
http GET /api/capabilities
expect_contains "the accepted entry" "$HTTP_BODY" '"url":"ssh://files.local:22"'
expect_contains "its kind" "$HTTP_BODY" '"kind":"remote-shell"'
e2e_stop
