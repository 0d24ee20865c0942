# A stop in the middle of a probe pass: more endpoints than the pass probes at once, so most of
# its probes still wait for their turn when SIGTERM or SIGINT comes. The stop saves the world
# and ends with status 0, as any other stop does.

peer_setup || return 1
peer_start probe probe --address 10.77.0.2 || return 1
# Make the kernel resolve the peer, so that the neighbour source reports it.
curl -s --max-time 3 -o /dev/null "http://10.77.0.2:9/"

data="$E2E_TMP/data"
e2e_start "$data" || return 1
neighbor_seen() {
    [ -n "$(sqlite3 "$data/karvo.db" "SELECT 1 FROM observations WHERE source = 'neighbor'" 2>/dev/null)" ]
}
wait_for 40 neighbor_seen || e2e_fail "the peer never reached the world"
# 32 ports of the peer, six of them answering (the probe peer logs each connection to those).
ports="21,22,80,445,548,2049,2222,3389,5900,5901,5902,5903,5904,5905,5906,5907,5908,5909"
ports="$ports,8080,8443,9000,9001,9002,9003,9004,9005,9006,9007,9008,9009,9010,9011"
api PUT /api/candidates/settings "{\"enabled\":true,\"ports\":[$ports]}"
expect_eq "probing on" 200 "$HTTP_STATUS"

# The first pass after each start begins at once. Stop as soon as it has reached the peer.
connections() { grep -c '"port"' "$E2E_TMP/probe.log"; }
reached() { [ "$(connections)" -gt "$before" ]; }
stop_with() {
    kill "-$1" "$E2E_PID"
    wait "$E2E_PID"
    expect_eq "status after SIG$1 $2" 0 "$?"
    E2E_PID=""
    expect_eq "nothing on standard error after SIG$1 $2" "" "$(cat "$E2E_TMP/err")"
}
stop_with TERM "with probing on"
for signal in TERM INT; do
    before="$(connections)"
    e2e_start "$data" || return 1
    wait_for 60 reached || e2e_fail "no probe reached the peer before SIG$signal"
    stop_with "$signal" "during a probe pass"
    # A whole pass connects at least once to each of the six answering ports: the stop came
    # while most of the pass lay ahead.
    [ $(($(connections) - before)) -lt 6 ] || e2e_fail "the pass ended before SIG$signal"
done
