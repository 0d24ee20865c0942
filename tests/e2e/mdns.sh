# mDNS browsing through the peer harness: a responder in the peer namespace answers our
# queries; its service shows in the capability list, and its goodbye takes it away again.

peer_setup || return 1
peer_start mdns mdns --address 10.77.0.2 --instance "Peer Web" --service _http._tcp.local \
    --port 8080 --host peerweb.local || return 1
responder="${PEER_PIDS[-1]}"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

capability_listed() {
    http GET /api/capabilities
    case "$HTTP_BODY" in *'Peer Web'*) return 0 ;; esac
    return 1
}
wait_for 30 capability_listed || e2e_fail "the responder's service is not listed: $HTTP_BODY"
expect_contains "the service's port" "$HTTP_BODY" "8080"
expect_contains "the responder was asked" "$(cat "$E2E_TMP/mdns.log")" '"_http._tcp.local.", 12'
expect_eq "nothing on standard error" "" "$(cat "$E2E_TMP/err")"

mdns_rows() { sqlite3 "$data/karvo.db" "SELECT payload FROM observations WHERE source = 'mdns'" 2>/dev/null; }
stored() { [ -n "$(mdns_rows)" ]; }
wait_for 20 stored || e2e_fail "no mDNS observation was saved"
rows="$(mdns_rows)"
expect_contains "the host name" "$rows" '{"Hostname":{"name":"peerweb.local","scope":"Mdns"}}'
expect_contains "the address" "$rows" '{"Address":{"ip":"10.77.0.2","scope":"Lan"}}'
expect_contains "the instance" "$rows" '"instance":"Peer Web"'
expect_contains "the model TXT entry, lower-cased" "$rows" '"model":"Peer"'
case "$rows" in *password*) e2e_fail "a secret TXT entry was kept: $rows" ;; esac

kill -USR1 "$responder"
capability_gone() {
    http GET /api/capabilities
    case "$HTTP_BODY" in *'Peer Web'*'"presence":"current"'*) return 1 ;; esac
    return 0
}
wait_for 30 capability_gone || e2e_fail "the goodbye left the service current: $HTTP_BODY"
e2e_stop
