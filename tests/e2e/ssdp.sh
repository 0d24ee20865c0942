# SSDP and UPnP through the peer harness: the search goes out byte for byte; three identical
# announcements of one LOCATION lead to one description request; an announcement after half the
# 60-second lifetime describes the device again, and its capability stays.

peer_setup || return 1
cat >"$E2E_TMP/answers.json" <<'JSON'
{"/desc.xml": {"status": 200, "headers": {"Content-Type": "text/xml"},
 "body": "<?xml version=\"1.0\"?><root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>Peer Media</friendlyName><UDN>uuid:peer-1</UDN><presentationURL>/web/</presentationURL></device></root>"}}
JSON
peer_start desc http --port 8080 --answers "$E2E_TMP/answers.json" || return 1
peer_start ssdp ssdp --address 10.77.0.2 --location http://10.77.0.2:8080/desc.xml \
    --usn uuid:peer-1::upnp:rootdevice --max-age 60 --count 3 || return 1
announcer="${PEER_PIDS[-1]}"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

searched() { grep -q 'M-SEARCH' "$E2E_TMP/ssdp.log"; }
wait_for 20 searched || e2e_fail "no search reached the peer"
search="$(python3 -c 'import json,sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if "datagram" in r and r["datagram"].startswith("M-SEARCH"):
        sys.stdout.write(repr(r["datagram"])); break' "$E2E_TMP/ssdp.log")"
expect_eq "the search datagram" \
    "'M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: \"ssdp:discover\"\\r\\nMX: 2\\r\\nST: ssdp:all\\r\\n\\r\\n'" \
    "$search"

# The reachability probe may also visit the device's page (HEAD /); only descriptions count.
requests() { grep -c '"request": "GET /desc.xml' "$E2E_TMP/desc.log"; }
kill -USR1 "$announcer"
first_notify=$SECONDS
one_request() { [ "$(requests)" -ge 1 ]; }
wait_for 15 one_request || e2e_fail "no description request"
sleep 3
expect_eq "one request for three announcements" 1 "$(requests)"
request="$(python3 -c 'import json,sys
for line in open(sys.argv[1]):
    r = json.loads(line)["request"]
    if r.startswith("GET "):
        print(repr(r)); break' "$E2E_TMP/desc.log")"
expect_eq "the request, byte for byte" \
    "'GET /desc.xml HTTP/1.0\\r\\nHost: 10.77.0.2:8080\\r\\nConnection: close\\r\\n\\r\\n'" "$request"

device_listed() {
    http GET /api/capabilities
    case "$HTTP_BODY" in *'10.77.0.2:8080/web/'*) return 0 ;; esac
    return 1
}
wait_for 15 device_listed || e2e_fail "the described device has no capability: $HTTP_BODY"

# Half of 60 s has passed by the next announcement: the description is fetched once more.
sleep $((40 - (SECONDS - first_notify)))
kill -USR1 "$announcer"
two_requests() { [ "$(requests)" -ge 2 ]; }
wait_for 15 two_requests || e2e_fail "the description was not renewed"
sleep 2
expect_eq "one renewal" 2 "$(requests)"
device_listed || e2e_fail "the capability went: $HTTP_BODY"
expect_eq "nothing on standard error" "" "$(cat "$E2E_TMP/err")"
