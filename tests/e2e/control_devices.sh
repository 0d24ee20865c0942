# Device control end to end: a renderer (10.77.0.2, SSDP), a camera (10.77.0.3, WS-Discovery)
# and a printer (10.77.0.4, mDNS with a host name as SRV target) are played by fake peers, each
# in its own namespace with its own MAC; the server, listening on every address, finds them and
# the control routes act on them. The renderer names its actions in capitals and the printer
# keeps its connections open after answering, as real ones do.

peer_setup || return 1
peer_add 3 || return 1
peer_add 4 || return 1
peer_start renderer http --device renderer --address 10.77.0.2 --port 8080 --hold SetVolume ||
    return 1
renderer="${PEER_PIDS[-1]}"
peer_start ssdp ssdp --address 10.77.0.2 --location http://10.77.0.2:8080/desc.xml \
    --usn uuid:peer-renderer::upnp:rootdevice --max-age 1800 || return 1
announcer="${PEER_PIDS[-1]}"
PEER_IN="$(peer_name 3)" peer_start camera http --device camera --address 10.77.0.3 --port 80 ||
    return 1
PEER_IN="$(peer_name 3)" peer_start wsd wsd --address 10.77.0.3 || return 1
PEER_IN="$(peer_name 4)" peer_start printer http --device printer --address 10.77.0.4 --port 631 ||
    return 1
PEER_IN="$(peer_name 4)" peer_start mdns mdns --address 10.77.0.4 --instance "Peer Printer" \
    --service _ipp._tcp.local --port 631 --host peerprinter.local || return 1

data="$E2E_TMP/data"
E2E_BIND=0.0.0.0 e2e_start "$data" || return 1

# The ids of the current capabilities whose control adapters are upnp-av, onvif and ipp, one
# line each (empty when there is none), from one capability list: every python3 start counts
# on a loaded machine.
capability_ids() {
    http GET /api/capabilities
    printf '%s' "$HTTP_BODY" | python3 -c 'import json, sys
found = {}
def walk(v):
    if isinstance(v, dict):
        control = v.get("control")
        if isinstance(control, dict) and v.get("presence") == "current":
            found.setdefault(control.get("adapter"), v["id"])
        for x in v.values():
            walk(x)
    elif isinstance(v, list):
        for x in v:
            walk(x)
walk(json.load(sys.stdin))
for adapter in sys.argv[1:]:
    print(found.get(adapter, ""))' upnp-av onvif ipp
}
# A field of the JSON in $HTTP_BODY, by a Python path such as ["state"]["status"].
field() {
    printf '%s' "$HTTP_BODY" | python3 -c 'import json, sys
v = eval("json.load(sys.stdin)" + sys.argv[1])
print(v if isinstance(v, str) else json.dumps(v))' "$1"
}
# The renderer announces itself until it is listed, so that no announcement is lost to a
# server still joining its groups.
all_found() {
    kill -USR1 "$announcer"
    capability_ids >"$E2E_TMP/ids"
    { read -r render_id; read -r camera_id; read -r printer_id; } <"$E2E_TMP/ids"
    [ -n "$render_id" ] && [ -n "$camera_id" ] && [ -n "$printer_id" ]
}
wait_for 120 all_found || e2e_fail "not every device was found: $HTTP_BODY"
[ -n "$render_id" ] && [ -n "$camera_id" ] && [ -n "$printer_id" ] || return 1

http GET /api/capabilities/abc/control
expect_eq "a non-numeric id" 404 "$HTTP_STATUS"

# The renderer: state, refused requests, then a source change while it plays.
revision_of() {
    http GET "/api/capabilities/$1/control"
    field '["state_revision"]'
}
http GET "/api/capabilities/$render_id/control"
expect_eq "renderer ready" ready "$(field '["status"]')"
expect_eq "renderer playing" playing "$(field '["summary"]["state"]')"
expect_eq "the playing renderer's actions" \
    "media.pause media.stop media.mute media.set_volume media.select_source" \
    "$(printf '%s' "$HTTP_BODY" | python3 -c 'import json, sys
print(" ".join(a["id"] for a in json.load(sys.stdin)["actions"]))')"
revision="$(field '["state_revision"]')"
act() {
    api POST "/api/capabilities/$1/actions/$2" \
        "{\"expected_revision\":\"$3\",\"parameters\":$4}"
}
act "$render_id" media.set_volume "$revision" '{"volume":101}'
expect_eq "volume 101" 400 "$HTTP_STATUS"
expect_eq "volume 101 message" "out of range" "$(field '["message"]')"
act "$render_id" media.stop "not-the-revision" '{}'
expect_eq "a wrong revision" 409 "$HTTP_STATUS"
expect_eq "a wrong revision answers the fresh state" \
    "error message state $revision" \
    "$(printf '%s' "$HTTP_BODY" | python3 -c 'import json, sys
v = json.load(sys.stdin)
print(" ".join(v), v["state"]["state_revision"])')"

soap_actions() {
    python3 -c 'import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line).get("request", "")
    if "#" in r and "SOAPACTION" in r:
        print(r.split("#", 1)[1].split("\"", 1)[0])' "$E2E_TMP/renderer.log"
}
before="$(soap_actions | wc -l)"
act "$render_id" media.select_source "$revision" '{"source":"two"}'
expect_eq "select_source answered" 200 "$HTTP_STATUS"
expect_eq "select_source result" ok "$(field '["result"]')"
expect_eq "the new source" two "$(field '["state"]["summary"]["source"]')"
expect_eq "Stop, SetAVTransportURI, Play" "Stop SetAVTransportURI Play" \
    "$(soap_actions | tail -n +"$((before + 1))" | grep -v '^Get' | tr '\n' ' ' | sed 's/ $//')"
expect_contains "the track's address" "$(cat "$E2E_TMP/renderer.log")" \
    '<CurrentURI>http://10.77.0.2:8080/media/two.mp3</CurrentURI>'
expect_contains "the action's audit line" "$(cat "$E2E_TMP/out")" \
    "control audit capability=$render_id entity="
expect_contains "the action's audit line" "$(grep 'action=media.select_source' "$E2E_TMP/out")" \
    "result=ok error=-"

# Two actions at once: the second finds the first still running and does not wait for it.
revision="$(revision_of "$render_id")"
(act "$render_id" media.set_volume "$revision" '{"volume":30}'
 printf '%s\n%s' "$HTTP_STATUS" "$HTTP_BODY" >"$E2E_TMP/first") &
first=$!
held() { grep -q '#SetVolume' "$E2E_TMP/renderer.log"; }
wait_for 20 held || e2e_fail "the first action did not reach the renderer"
act "$render_id" media.pause "$revision" '{}'
# Released at once: the held call must still be inside the device call's time limit.
kill -USR1 "$renderer"
expect_eq "the second action" 409 "$HTTP_STATUS"
expect_eq "the second action's message" "another action is still running" \
    "$(field '["message"]')"
wait "$first"
expect_eq "the first action" 200 "$(head -n 1 "$E2E_TMP/first")"
HTTP_BODY="$(tail -n +2 "$E2E_TMP/first")"
expect_eq "the volume after it" 30 "$(field '["state"]["summary"]["volume"]')"

# The camera's stream and the printer's queue page are answered as addresses to open.
revision="$(revision_of "$camera_id")"
act "$camera_id" camera.open_stream "$revision" '{}'
expect_eq "camera stream" 200 "$HTTP_STATUS"
expect_eq "camera stream address" rtsp://10.77.0.3:554/live "$(field '["open_url"]')"
# The printer's SRV target names a host, but its capability also has the address literal of its
# address record: that one is reached without waiting for the printer's MAC to be known.
printer_ready() {
    http GET "/api/capabilities/$printer_id/control"
    [ "$(field '["status"]')" = read_only ]
}
wait_for 40 printer_ready || e2e_fail "the printer was not reached: $(cat "$E2E_TMP/printer.log")"
expect_contains "printer facts" "$HTTP_BODY" "Peer Printer 1"
revision="$(field '["state_revision"]')"
act "$printer_id" printer.open_queue "$revision" '{}'
expect_eq "printer queue" 200 "$HTTP_STATUS"
expect_eq "printer queue address" http://10.77.0.4:631/printers/peer "$(field '["open_url"]')"

# Revoking the renderer: audited, blocked, and shown in the world state.
api PUT "/api/capabilities/$render_id/control/grant" '{"granted":false}'
expect_eq "revoke" '{"granted":false}' "$HTTP_BODY"
expect_contains "the revoke's audit line" "$(grep 'action=revoke' "$E2E_TMP/out")" \
    "control audit capability=$render_id entity="
expect_contains "the revoke's audit line" "$(grep 'action=revoke' "$E2E_TMP/out")" \
    " result=ok error=-"
http GET "/api/capabilities/$render_id/control"
expect_eq "revoked state" not_granted "$(field '["status"]')"
expect_eq "revoked revision" cbaedc7509e952fe549b024a64290caf75d76ca54cbb351b0e7c6a499b545cd3 \
    "$(field '["state_revision"]')"
revoked_in_state() {
    http GET /api/state
    printf '%s' "$HTTP_BODY" | python3 -c 'import json, sys
def walk(v):
    if isinstance(v, dict):
        if v.get("id") == sys.argv[1] and isinstance(v.get("control"), dict):
            sys.exit(0 if v["control"].get("granted") is False else 1)
        for x in v.values():
            walk(x)
    elif isinstance(v, list):
        for x in v:
            walk(x)
walk(json.load(sys.stdin))
sys.exit(1)' "$render_id"
}
wait_for 10 revoked_in_state || e2e_fail "the world state still shows the renderer granted"
e2e_stop

# Only the peer network may control: loopback is refused, a peer is allowed.
KARVO_CONTROL_CLIENTS=10.77.0.0/24 E2E_BIND=0.0.0.0 e2e_start "$data" || return 1
http GET /api/control/session
expect_eq "loopback outside the list" '{"authorized":false}' "$HTTP_BODY"
expect_eq "a peer inside the list" '{"authorized":true}' \
    "$(peer curl -s --max-time 30 "http://10.77.0.1:$E2E_PORT/api/control/session")"
e2e_stop
