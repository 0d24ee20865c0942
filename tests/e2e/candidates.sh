# Candidate settings, endpoint probes of a known host, and a requested sweep with its cancel.
# Everything probed lies on lan0 (the peer), the second pair lan1 or the routed 10.78.0.0/28
# behind the peer; the peer's TCP services listen on 10.77.0.2 only, so its 10.78.0.5 refuses.

json() {  # json EXPRESSION: evaluates EXPRESSION over the last HTTP_BODY as `b`
    python3 -c 'import json,sys; b=json.loads(sys.stdin.read()); print(eval(sys.argv[1]))' "$1" \
        <<<"$HTTP_BODY"
}

peer_setup || return 1
# The second pair: the app side holds 10.79.0.9, not the network's first host.
ip link add lan1 type veth peer name veth-p2 netns "$PEER_NS" &&
    ip addr add 10.79.0.9/28 dev lan1 && ip link set lan1 up &&
    peer ip addr add 10.79.0.2/28 dev veth-p2 && peer ip link set veth-p2 up &&
    peer ip addr add 10.78.0.5/32 dev lo &&
    ip route add 10.78.0.0/28 via 10.77.0.2 ||
    { e2e_fail "cannot build the sweep networks"; return 1; }
peer_start probe probe --address 10.77.0.2 || return 1
# Make the kernel resolve the peer, so that the neighbour source reports it.
curl -s --max-time 3 -o /dev/null "http://10.77.0.2:9/"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

# Settings.
http GET /api/candidates/settings
expect_eq "settings answer" 200 "$HTTP_STATUS"
expect_eq "fresh settings" "False 14 16 100 None" \
    "$(json 'b["enabled"], len(b["ports"]), b["max_ranges"], b["rate"], b["sweep"]["next_at"]' |
        tr -d '(),')"
api PUT /api/candidates/settings '{"enabled":false,"ports":[8080,22,22,80]}'
expect_eq "ports stored sorted" "200 [22, 80, 8080]" "$HTTP_STATUS $(json 'b["ports"]')"
api PUT /api/candidates/settings '{"enabled":false,"ports":[]}'
expect_eq "no ports" "400 bad_ports" "$HTTP_STATUS $(json 'b["error"]')"
api PUT /api/candidates/settings '{"enabled":false,"ports":[70000]}'
expect_eq "port out of range" "400 bad_request" "$HTTP_STATUS $(json 'b["error"]')"
api PUT /api/candidates/settings '{"enabled":false,"ports":[22],"sweep":{"list":["10.0.0.0/8"]}}'
expect_eq "a too large list entry" "400 10.0.0.0/8：只能扫私有网段，大小在 /30 到 /16 之间" \
    "$HTTP_STATUS $(json 'b["message"]')"
expect_eq "stored settings" '{"enabled":false,"ports":[22,80,8080],"sweep":{"enabled":false,"at":"00:00","ranges":null}}' \
    "$(sqlite3 "$data/karvo.db" "SELECT value FROM candidate_settings WHERE key = 'settings'")"
api POST /api/candidates/sweep ''
expect_eq "sweep while off" "409 probing_off" "$HTTP_STATUS $(json 'b["error"]')"
api DELETE /api/candidates/sweep ''
expect_eq "cancel with nothing running" "409 not_running" "$HTTP_STATUS $(json 'b["error"]')"

# Wait for the neighbour observation of the peer, then switch probing on.
neighbor_seen() {
    [ -n "$(sqlite3 "$data/karvo.db" "SELECT 1 FROM observations WHERE source = 'neighbor'" 2>/dev/null)" ]
}
wait_for 40 neighbor_seen || e2e_fail "the peer never reached the world"

api PUT /api/candidates/settings '{"enabled":true,"ports":[22,80,445,8080]}'
expect_eq "probing on" 200 "$HTTP_STATUS"
candidates_found() {
    http GET /api/candidates
    [ "$(json 'len(b["candidates"])')" = 4 ]
}
wait_for 60 candidates_found || e2e_fail "no candidates after switching probing on: $HTTP_BODY"
expect_eq "the candidates" \
    "[('10.77.0.2', 22, 'ssh', 'SSH-2.0-fake', 'new'), ('10.77.0.2', 80, 'http', 'fakehttpd', 'new'), ('10.77.0.2', 445, 'smb', None, 'new'), ('10.77.0.2', 8080, 'http', 'fakehttpd', 'new')]" \
    "$(json 'sorted((c["address"], c["port"], c["scheme"], c["server"], c["status"]) for c in b["candidates"])')"

# A requested sweep. lan0's first address is the host's own, so lan0 is not sweepable; lan1 is
# an interface network and gets the datagrams, 10.78.0.0/28 is knocked.
api PUT /api/candidates/settings \
    '{"enabled":true,"ports":[22,80,445,8080],"sweep":{"list":["10.79.0.0/28","10.78.0.0/28"]}}'
expect_eq "sweep list stored" 200 "$HTTP_STATUS"
api PUT /api/candidates/settings \
    '{"enabled":true,"ports":[22,80,445,8080],"sweep":{"list":["10.77.0.0/24"]}}'
expect_eq "lan0 is not sweepable" "400 10.77.0.0/24：只能扫私有网段，大小在 /30 到 /16 之间" \
    "$HTTP_STATUS $(json 'b["message"]')"
api POST /api/candidates/sweep ''
expect_eq "sweep requested" "202" "$HTTP_STATUS"
api POST /api/candidates/sweep ''
expect_eq "requested twice" '202 {"requested":true}' "$HTTP_STATUS $HTTP_BODY"
api DELETE /api/candidates/sweep ''
expect_eq "request cancelled" '200 {"cancelled":true}' "$HTTP_STATUS $HTTP_BODY"
http GET /api/candidates/settings
expect_eq "no request left" False "$(json 'b["sweep"]["requested"]')"
api POST /api/candidates/sweep ''
settling() {
    http GET /api/candidates/settings
    [ "$(json '(b["sweep"]["progress"] or {}).get("phase")')" = settle ]
}
wait_for 150 settling || e2e_fail "the sweep never reached settle: $HTTP_BODY"
expect_eq "progress in settle" "27 27 1" \
    "$(json 'b["sweep"]["progress"]["total"], b["sweep"]["progress"]["done"], b["sweep"]["progress"]["found"]' | tr -d '(),')"
expect_eq "the routed host that refused" "1 27" \
    "$(json 'b["sweep"]["routed_hosts"], b["sweep"]["last_addresses"]' | tr -d '(),')"
api DELETE /api/candidates/sweep ''
expect_eq "cancel during settle" 200 "$HTTP_STATUS"
idle() {
    http GET /api/candidates/settings
    [ "$(json 'b["sweep"]["running"]')" = False ]
}
wait_for 10 idle || e2e_fail "the cancelled sweep did not end"
udp_from() { grep -c "\"peer\": \"$1\", \"udp\": 9" "$E2E_TMP/probe.log"; }
expect_eq "no datagram on lan0" 0 "$(udp_from 10.77.0.1)"
expect_eq "a datagram on lan1" 1 "$(udp_from 10.79.0.9)"
ip link del lan1 2>/dev/null
