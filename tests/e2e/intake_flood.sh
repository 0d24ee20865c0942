# A peer that floods SSDP announcements of thousands of made-up devices: a person's write still
# gets its answer, the peer's devices in the world stop at 64, and a warning names the peer.

peer_setup || return 1
data="$E2E_TMP/data"
e2e_start "$data" || return 1

# Distinct devices, all from 10.77.0.2; their descriptions point at a closed port.
flood() {
    peer python3 - "$1" "$2" <<'PY'
import socket, sys, time
first, count = int(sys.argv[1]), int(sys.argv[2])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.77.0.2"))
for n in range(first, first + count):
    sock.sendto(("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                 "CACHE-CONTROL: max-age=1800\r\nLOCATION: http://10.77.0.2:9/d/%d.xml\r\n"
                 "NT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                 "USN: uuid:fake-%d::upnp:rootdevice\r\n\r\n" % (n, n)).encode(),
                ("239.255.255.250", 1900))
    if n % 100 == 99:
        time.sleep(0.05)
PY
}

# The distinct made-up devices the world holds.
fake_devices() {
    http GET /api/state
    printf '%s' "$HTTP_BODY" | grep -o 'fake-[0-9]*' | sort -u | wc -l
}

# The listener joins the group as discovery starts; a first wave shows it hears the peer.
heard() { flood 0 1 && [ "$(fake_devices)" -ge 1 ]; }
wait_for 60 heard || e2e_fail "the peer's announcements never reached the world"

flood 1 4000 || e2e_fail "the flood could not be sent"
response="$(curl -s --max-time 300 -X POST -w '\n%{http_code}' \
    -H 'x-karvo-request: 1' -H 'content-type: application/json' \
    --data-binary '{"label":"NAS","mac":"a8:bb:cc:dd:ee:01","endpoint":"smb://127.0.0.2/share"}' \
    "http://127.0.0.1:$E2E_PORT/api/observations/manual")"
expect_eq "a manual observation during the flood" 200 "${response##*$'\n'}"

all_taken() { [ "$(fake_devices)" -ge 64 ]; }
wait_for 120 all_taken || e2e_fail "the first 64 devices did not arrive: $(fake_devices)"
flood 5001 200
# A second peer's device, sent after the second wave, marks when that wave was handled.
peer_add 3 || return 1
PEER_IN="$(peer_name 3)" peer python3 - <<'PY'
import socket
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.77.0.3"))
sock.sendto(b"NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
            b"LOCATION: http://10.77.0.3:9/d.xml\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
            b"USN: uuid:marker-3::upnp:rootdevice\r\n\r\n", ("239.255.255.250", 1900))
PY
marked() { http GET /api/state; case "$HTTP_BODY" in *marker-3*) return 0 ;; esac; return 1; }
wait_for 120 marked || e2e_fail "the second peer's device did not arrive"
expect_eq "made-up devices held from one peer" 64 "$(fake_devices)"

http GET /api/capabilities
expect_contains "the manual entry is listed" "$HTTP_BODY" '"url":"smb://127.0.0.2:445/share"'
# At most one a minute for the peer (the minute itself is checked where a clock can be set).
warned() { grep -q '^ssdp: 10.77.0.2 announces more than 64 devices' "$E2E_TMP/err"; }
warned || e2e_fail "no warning names the peer: $(cat "$E2E_TMP/err")"
