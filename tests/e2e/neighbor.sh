# The neighbour source through the peer harness: a device the kernel resolved on lan0 is
# reported with its address, MAC and interface; the host's own hardware is not.

peer_setup || return 1
peer_mac="$(peer cat /sys/class/net/veth-peer/address)"
# Any packet to the peer makes the kernel resolve it; nothing listens on port 9.
curl -s --max-time 3 -o /dev/null "http://10.77.0.2:9/"
arp_row="$(grep '^10.77.0.2 ' /proc/net/arp)"
expect_contains "the kernel resolved the peer" "$arp_row" "$peer_mac"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

neighbor_rows() {
    sqlite3 "$data/karvo.db" "SELECT payload FROM observations WHERE source = 'neighbor'" 2>/dev/null
}
stored() { [ -n "$(neighbor_rows)" ]; }
wait_for 30 stored || e2e_fail "no neighbour observation was saved"
e2e_stop

rows="$(neighbor_rows)"
expect_eq "one observation of the peer" \
    "[{\"Address\":{\"ip\":\"10.77.0.2\",\"scope\":\"Lan\"}},{\"Mac\":{\"addr\":\"$peer_mac\"}},{\"Extension\":{\"key\":\"iface\",\"value\":\"lan0\"}}]" \
    "$rows"
expect_eq "a 90-second lifetime" 90 "$(sqlite3 "$data/karvo.db" \
    "SELECT strftime('%s', expires_at) - strftime('%s', first_seen_at) FROM observations WHERE source = 'neighbor'")"
