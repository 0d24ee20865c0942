# The neighbour source through the peer harness: a device the kernel resolved on lan0 becomes an
# entity with its MAC and address; the server itself stays out of the world.

peer_setup || return 1
peer_mac="$(peer cat /sys/class/net/veth-peer/address)"
# Any packet to the peer makes the kernel resolve it; nothing listens on port 9.
curl -s --max-time 3 -o /dev/null "http://10.77.0.2:9/"
arp_row="$(grep '^10.77.0.2 ' /proc/net/arp)"
expect_contains "the kernel resolved the peer" "$arp_row" "$peer_mac"

data="$E2E_TMP/data"
e2e_start "$data" || return 1

entities_hold_peer() {
    http GET /api/entities
    case "$HTTP_BODY" in *"$peer_mac"*10.77.0.2* | *10.77.0.2*"$peer_mac"*) return 0 ;; esac
    return 1
}
wait_for 30 entities_hold_peer || e2e_fail "no entity with the peer's MAC and address: $HTTP_BODY"
e2e_stop

rows="$(sqlite3 "$data/karvo.db" "SELECT source, payload FROM observations WHERE source = 'neighbor'")"
expect_contains "a neighbour observation" "$rows" "\"Mac\""
expect_contains "its interface" "$rows" "lan0"
own_mac="$(cat /sys/class/net/lan0/address)"
case "$rows" in *"$own_mac"*) e2e_fail "the bridge's own MAC was reported: $rows" ;; esac
