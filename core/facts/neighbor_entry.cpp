/*
 * Turns a live neighbour observation into neighbour table rows, one per address it reports, all
 * sharing its MAC, interface and first seen time.
 */
#include "core/facts/neighbor_entry.hpp"

namespace karvo::core {

void append_neighbor_entries(const Observation& observation, const Timestamp& now,
                             std::vector<NeighborEntry>& rows) {
    // Observations from any other source, or no longer live, add nothing.
    if (observation.source != "neighbor" || !observation.is_live(now)) return;
    const std::string* mac = nullptr;
    const std::string* iface = nullptr;
    for (const auto& a : observation.payload) {
        if (const auto* m = attribute_if<attr::Mac>(a)) mac = &m->addr;
        if (const auto* e = attribute_if<attr::Extension>(a); e && e->key == "iface") {
            iface = &e->value;
        }
    }
    // Without a MAC the addresses cannot be tied to a device, so no rows are added.
    if (!mac) return;
    for (const auto& a : observation.payload) {
        const auto* address = attribute_if<attr::Address>(a);
        if (!address) continue;
        NeighborEntry row;
        row.mac = *mac;
        if (iface) row.iface = *iface;
        row.seen = observation.first_seen_at;
        row.ip = address->ip;
        rows.push_back(std::move(row));
    }
}

}  // namespace karvo::core
