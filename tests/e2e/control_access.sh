# Device control through the real binary: the session route under the client allow-list, the
# capability gate and the warnings of an unreadable list. No device is discovered here.

data="$E2E_TMP/data"

# Every client by default.
e2e_start "$data" || return 1
http GET /api/control/session
expect_eq "session status" 200 "$HTTP_STATUS"
expect_eq "default list admits loopback" '{"authorized":true}' "$HTTP_BODY"
http GET /api/capabilities/abc/control
expect_eq "non-numeric id" 404 "$HTTP_STATUS"
expect_eq "non-numeric id body" \
    '{"error":"not_controllable","message":"no such controllable capability"}' "$HTTP_BODY"
api POST /api/capabilities/77/actions/media.play '{}'
expect_eq "unknown capability" 404 "$HTTP_STATUS"
api POST /api/capabilities/77/actions/media.play '{"a":1,"a":2}'
expect_eq "duplicate key" '{"error":"invalid_parameters","message":"body is not a valid action request"}' "$HTTP_BODY"
api PUT /api/capabilities/77/control/grant "$(head -c 5000 /dev/zero | tr '\0' ' ')"
expect_eq "grant body too large" 400 "$HTTP_STATUS"
expect_eq "grant body too large message" \
    '{"error":"invalid_parameters","message":"body too large"}' "$HTTP_BODY"
expect_eq "no audit line for refused requests" "" "$(grep 'control audit' "$E2E_TMP/out")"
e2e_stop

# "lan, none": one warning for "lan", then nobody.
KARVO_CONTROL_CLIENTS='lan, none' e2e_start "$data" || return 1
expect_eq "one warning" "KARVO_CONTROL_CLIENTS: ignoring lan" "$(cat "$E2E_TMP/err")"
http GET /api/control/session
expect_eq "none refuses everyone" '{"authorized":false}' "$HTTP_BODY"
e2e_stop

# A list value that is not UTF-8 never opens control to everyone.
KARVO_CONTROL_CLIENTS=$'10.77.0.\xff/8' e2e_start "$data" || return 1
expect_contains "unreadable piece warned" "$(cat "$E2E_TMP/err")" "KARVO_CONTROL_CLIENTS: ignoring 10.77.0."
http GET /api/control/session
expect_eq "unreadable list refuses" '{"authorized":false}' "$HTTP_BODY"
e2e_stop

# Only the peer network: loopback is refused, a client on 10.77.0.0/24 is allowed.
# The client address lives on loopback, the only device of the namespace.
ip addr add 10.77.0.1/24 dev lo || { e2e_fail "cannot add 10.77.0.1"; return 1; }
KARVO_CONTROL_CLIENTS=10.77.0.0/24 e2e_start "$data" || return 1
http GET /api/control/session
expect_eq "loopback outside the list" '{"authorized":false}' "$HTTP_BODY"
http GET /api/control/session --interface 10.77.0.1
expect_eq "peer network client" '{"authorized":true}' "$HTTP_BODY"
e2e_stop
