# The service policy and names routes through the real server.

data="$E2E_TMP/data"
e2e_start "$data" || return 1

# A type's policy: stored, decided, and listed among the deny rows.
api PUT /api/policies '{"service_type":"_http._tcp","policy":"deny","extra":1}'
expect_eq "PUT /api/policies" 200 "$HTTP_STATUS"
expect_contains "listing shows the decided row" "$HTTP_BODY" \
    '{"decided":true,"policy":"deny","probe":"http","scheme":"http","seed":true,"seen":false,"service_type":"_http._tcp"}'
expect_eq "stored" "deny|1" \
    "$(sqlite3 "$data/karvo.db" "SELECT policy, decided FROM service_catalog WHERE service_type = '_http._tcp'")"

# A device override is stored under the canonical id.
api PUT /api/policies '{"service_type":"_ssh._tcp","policy":"allow","entity_id":"+042"}'
expect_eq "device override" 200 "$HTTP_STATUS"
expect_contains "override listed" "$HTTP_BODY" \
    '"overrides":[{"entity_id":"42","policy":"allow","service_type":"_ssh._tcp"}]'

# Refusals: wrong-case word (body reader), bad device, unknown type for a device.
api PUT /api/policies '{"service_type":"_http._tcp","policy":"ALLOW"}'
expect_eq "wrong-case policy word" 422 "$HTTP_STATUS"
api PUT /api/policies '{"service_type":"_http._tcp","policy":"allow","entity_id":"-1"}'
expect_eq "bad device" '400 {"error":"设备无效"}' "$HTTP_STATUS $HTTP_BODY"
api PUT /api/policies '{"service_type":"_foo._tcp","policy":"allow","entity_id":"42"}'
expect_eq "unknown type for a device" '400 {"error":"服务类型无效"}' "$HTTP_STATUS $HTTP_BODY"

# Names: stored under the normal key and listed.
api PUT /api/device-names '{"key":"ip:FE80:0:0:0:0:0:0:1","name":"Router"}'
expect_eq "PUT /api/device-names" '200 {"key":"ip:fe80::1","names":{"ip:fe80::1":"Router"}}' \
    "$HTTP_STATUS $HTTP_BODY"
http GET /api/device-names
expect_eq "GET /api/device-names" '200 {"names":{"ip:fe80::1":"Router"}}' "$HTTP_STATUS $HTTP_BODY"
api PUT /api/device-groups '{"key":"mac:a8bbccddeeff","group":"Home"}'
expect_eq "group case-sensitive" 400 "$HTTP_STATUS"
expect_contains "bad_group" "$HTTP_BODY" '"bad_group"'
api PUT /api/capability-names '{"key":"mac:a8bbccddeeff|HTTPS:0443","name":"Admin"}'
expect_eq "capability key normalised" \
    '200 {"key":"mac:a8:bb:cc:dd:ee:ff|https:443","names":{"mac:a8:bb:cc:dd:ee:ff|https:443":"Admin"}}' \
    "$HTTP_STATUS $HTTP_BODY"
e2e_stop
