# A peer that floods SSDP, mDNS and WS-Discovery announcements of thousands of made-up devices,
# one source after the other: a person's write still gets its answer and the API keeps
# answering, the peer's devices of each source in the world stop at 64, a warning names the
# peer, and the server's memory stays bounded.

peer_setup || return 1
peer_add 3 || return 1
data="$E2E_TMP/data"
# A sanitizer build keeps freed blocks aside (256 MiB by default) to catch their later use; that
# would read as growth below, so it keeps fewer here. Other builds ignore the variable.
E2E_ENV=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32")
e2e_start "$data" || return 1

# send SOURCE ADDRESS PREFIX FIRST COUNT: distinct devices PREFIX<N> announced unsolicited from
# ADDRESS (run it where that address lives), at most about 2,000 a second. Their descriptions,
# services and transport addresses point at the closed port 9.
send() {
    peer python3 - "$@" <<'PY'
import socket, struct, sys, time
source, address, prefix = sys.argv[1:4]
first, count = int(sys.argv[4]), int(sys.argv[5])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)

def dns_name(name):
    return b"".join(bytes([len(l)]) + l.encode() for l in name.strip(".").split(".")) + b"\0"

def dns_record(owner, rtype, rclass, data):
    return dns_name(owner) + struct.pack("!HHIH", rtype, rclass, 120, len(data)) + data

def ssdp(name, n):
    return (("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
             "CACHE-CONTROL: max-age=1800\r\nLOCATION: http://%s:9/d/%d.xml\r\n"
             "NT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
             "USN: uuid:%s::upnp:rootdevice\r\n\r\n" % (address, n, name)).encode(),
            ("239.255.255.250", 1900))

def mdns(name, n):
    service, host = "_http._tcp.local.", name + ".local."
    instance = name + "." + service
    records = [dns_record(service, 12, 1, dns_name(instance)),
               dns_record(instance, 33, 0x8001, struct.pack("!HHH", 0, 0, 9) + dns_name(host)),
               dns_record(instance, 16, 0x8001, b"\x06path=/"),
               dns_record(host, 1, 0x8001, socket.inet_aton(address))]
    return (struct.pack("!HHHHHH", 0, 0x8400, 0, len(records), 0, 0) + b"".join(records),
            ("224.0.0.251", 5353))

def wsd(name, n):
    return (('<?xml version="1.0" encoding="UTF-8"?>'
             '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
             'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
             'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
             'xmlns:dn="http://www.onvif.org/ver10/network/wsdl">'
             '<s:Header><a:MessageID>urn:uuid:hello-%s</a:MessageID>'
             '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello</a:Action>'
             '<d:AppSequence InstanceId="1" MessageNumber="%d"/></s:Header>'
             '<s:Body><d:Hello>'
             '<a:EndpointReference><a:Address>urn:uuid:%s</a:Address></a:EndpointReference>'
             '<d:Types>dn:NetworkVideoTransmitter</d:Types>'
             '<d:XAddrs>http://%s:9/onvif/%d</d:XAddrs>'
             '<d:MetadataVersion>1</d:MetadataVersion>'
             '</d:Hello></s:Body></s:Envelope>' % (name, n, name, address, n)).encode(),
            ("239.255.255.250", 3702))

datagram = {"ssdp": ssdp, "mdns": mdns, "wsd": wsd}[source]
for n in range(first, first + count):
    sock.sendto(*datagram(prefix + str(n), n))
    if n % 100 == 99:
        time.sleep(0.05)
PY
}

# held SOURCE PREFIX: the distinct devices PREFIX<N> of SOURCE the world holds. WS-Discovery
# endpoints of one sender make one device (one MAC) and are not in the API, so they are read
# from the saved observations.
held() {
    local text
    if [ "$1" = wsd ]; then
        text="$(sqlite3 "$data/karvo.db" \
            "SELECT payload FROM observations WHERE source = 'ws-discovery'" 2>/dev/null)"
    else
        http GET /api/state
        text="$HTTP_BODY"
    fi
    printf '%s' "$text" | grep -o "$2[0-9][0-9]*" | sort -u | wc -l
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_PID/status"; }

# source, made-up device prefix, source name in the warning, the manual entry posted meanwhile
floods=(
    "ssdp fake- ssdp a8:bb:cc:dd:ee:01 smb://127.0.0.2/share"
    "mdns web- mdns a8:bb:cc:dd:ee:02 smb://127.0.0.3/share"
    "wsd cam- ws-discovery a8:bb:cc:dd:ee:03 smb://127.0.0.4/share"
)

# Each listener joins its group as discovery starts; a first device shows it hears the peer.
for row in "${floods[@]}"; do
    read -r source prefix _ <<<"$row"
    heard() { send "$source" 10.77.0.2 "$prefix" 0 1 && [ "$(held "$source" "$prefix")" -ge 1 ]; }
    wait_for 60 heard || e2e_fail "the peer's $source announcements never reached the world"
done

rss_before="$(rss_kb)"
rss_during="$rss_before"
for row in "${floods[@]}"; do
    read -r source prefix warned_as mac endpoint <<<"$row"
    send "$source" 10.77.0.2 "$prefix" 1 4000 &
    sender=$!
    response="$(curl -s --max-time 300 -X POST -w '\n%{http_code}' \
        -H 'x-karvo-request: 1' -H 'content-type: application/json' \
        --data-binary "{\"label\":\"NAS $source\",\"mac\":\"$mac\",\"endpoint\":\"$endpoint\"}" \
        "http://127.0.0.1:$E2E_PORT/api/observations/manual")"
    expect_eq "a manual observation during the $source flood" 200 "${response##*$'\n'}"
    # The API answers while the flood lasts.
    while kill -0 "$sender" 2>/dev/null; do
        http GET /api/state
        expect_eq "GET /api/state during the $source flood" 200 "$HTTP_STATUS"
        rss="$(rss_kb)"
        [ "$rss" -gt "$rss_during" ] && rss_during="$rss"
        sleep 0.2
    done
    wait "$sender" || e2e_fail "the $source flood could not be sent"

    all_taken() { [ "$(held "$source" "$prefix")" -ge 64 ]; }
    wait_for 120 all_taken ||
        e2e_fail "the first 64 $source devices did not arrive: $(held "$source" "$prefix")"
    send "$source" 10.77.0.2 "$prefix" 5001 200
    # A second peer's device, sent after the second wave, marks when that wave was handled. It
    # is sent again until it arrives: a datagram can be dropped while the wave fills the buffers.
    marked() {
        PEER_IN="$(peer_name 3)" send "$source" 10.77.0.3 "mark-$source-" 0 1 &&
            [ "$(held "$source" "mark-$source-")" -ge 1 ]
    }
    wait_for 120 marked || e2e_fail "the second peer's $source device did not arrive"
    expect_eq "made-up $source devices held from one peer" 64 "$(held "$source" "$prefix")"
    # At most one a minute for the peer (the minute itself is checked where a clock can be set).
    grep -q "^$warned_as: 10.77.0.2 announces more than 64 devices" "$E2E_TMP/err" ||
        e2e_fail "no $source warning names the peer: $(cat "$E2E_TMP/err")"
done
rss_after="$(rss_kb)"
echo "VmRSS before the floods ${rss_before} kB, during at most ${rss_during} kB, after ${rss_after} kB"
# Generous: a loaded machine or a sanitizer build must never fail it, a leak per device would.
[ $((rss_after - rss_before)) -le $((200 * 1024)) ] ||
    e2e_fail "memory grew by more than 200 MiB over the floods"

http GET /api/capabilities
for row in "${floods[@]}"; do
    read -r _ _ _ _ endpoint <<<"$row"
    host="${endpoint#smb://}"
    expect_contains "the manual entry is listed" "$HTTP_BODY" "\"url\":\"smb://${host%%/*}:445/share\""
done
