# WS-Discovery through the peer harness: our two Probes reach the peer's responder, untyped
# first; its ProbeMatches makes a device with the camera's address, MAC and endpoint.

peer_setup || return 1
peer_start wsd wsd --address 10.77.0.2 || return 1
peer_mac="$(peer cat /sys/class/net/veth-peer/address)"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

probed() { [ "$(grep -c 'Probe' "$E2E_TMP/wsd.log")" -ge 2 ]; }
wait_for 20 probed || e2e_fail "the probes did not reach the peer"
order="$(python3 -c 'import json,sys
kinds = []
for line in open(sys.argv[1]):
    d = json.loads(line)["datagram"]
    if "<wsd:Probe/>" in d: kinds.append("untyped")
    elif "dn:NetworkVideoTransmitter</wsd:Types>" in d: kinds.append("typed")
print(" ".join(kinds[:2]))' "$E2E_TMP/wsd.log")"
expect_eq "untyped Probe first, then the typed one" "untyped typed" "$order"

stored() {
    [ -n "$(sqlite3 "$data/karvo.db" "SELECT 1 FROM observations WHERE source = 'ws-discovery' LIMIT 1" 2>/dev/null)" ]
}
entity_listed() {
    http GET /api/entities
    case "$HTTP_BODY" in *10.77.0.2*) return 0 ;; esac
    return 1
}
wait_for 20 entity_listed || e2e_fail "no entity for the camera: $HTTP_BODY"
wait_for 20 stored || e2e_fail "no ws-discovery observation was saved"
e2e_stop
rows="$(sqlite3 "$data/karvo.db" "SELECT payload FROM observations WHERE source = 'ws-discovery'")"
expect_contains "the endpoint" "$rows" "urn:uuid:peer-cam"
expect_contains "the expanded type" "$rows" "http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter"
expect_contains "the transport address" "$rows" "http://10.77.0.2/onvif/device_service"
expect_contains "the MAC from the neighbour table" "$rows" "$peer_mac"
