/*
 * Finds pairs of entities that look like one device seen twice. lan_addresses indexes the active,
 * current entities by each in-date LAN address. World::colocations keeps an address held by
 * exactly two entities when the pair is not in separations, their strong keys do not conflict, one
 * was seen only through DNS-SD and the other only through UPnP, and both display names give the
 * same non-empty colocation key. Each kept pair becomes a group whose primary is the earlier
 * created entity, named by group_name.
 */
#include "core/world/colocation.hpp"

#include <map>
#include <vector>

#include "core/identity/key_strength.hpp"
#include "core/text/ascii.hpp"
#include "core/world/colocation_name_key.hpp"
#include "core/world/merge_rules.hpp"

namespace karvo::core {

namespace {

// Every entity that is active, current and holds an in-date LAN locator, by address
// (IPv4 first). Each list holds distinct ids in ascending order.
std::map<IpAddr, std::vector<EntityId>> lan_addresses(const World& w, Timestamp now) {
    std::map<IpAddr, std::vector<EntityId>> index;
    for (const auto& [id, e] : w.entities) {
        if (!e.is_active() || e.presence != Presence::Current) continue;
        for (const auto& l : e.locators) {
            if (l.scope != AddressScope::Lan || !(l.expires_at > now)) continue;
            auto& list = index[l.ip];
            // The id stays the same across one entity's locators, so checking only the last
            // element stops a second locator with the same address from listing the entity twice.
            if (list.empty() || list.back() != id) list.push_back(id);
        }
    }
    return index;
}

bool upnp_and_dnssd(const World& w, EntityId a, EntityId b) {
    const auto fa = entity_source_family(w, a);
    const auto fb = entity_source_family(w, b);
    // Both families must be known and must differ. An entity seen through both protocols, or
    // through neither, gives nullopt and never pairs.
    return fa && fb && *fa != *fb;
}

// The name that, lower-cased, extends the other; else the longer; else A's.
const std::string& group_name(const Entity& a, const Entity& b) {
    const std::string la = ascii_lowercase(a.display_name);
    const std::string lb = ascii_lowercase(b.display_name);
    if (lb.starts_with(la)) return b.display_name;
    if (la.starts_with(lb)) return a.display_name;
    // For "Printer" and "printer-2", the lower-cased second starts with the first, so "printer-2"
    // is returned as written. For "Alpha" and "Beta" neither extends the other, and B is not
    // longer, so "Alpha" is returned. At equal length A's name wins.
    return b.display_name.size() > a.display_name.size() ? b.display_name : a.display_name;
}

}  // namespace

std::optional<std::string_view> entity_source_family(const World& world, EntityId entity) {
    bool dnssd = false;
    bool upnp = false;
    for (const auto& [id, c] : world.capabilities) {
        if (c.entity_id != entity) continue;
        for (const auto& identity : c.identities) {
            const std::string_view family = source_family(identity);
            dnssd = dnssd || family == "dns-sd";
            upnp = upnp || family == "upnp";
        }
    }
    // Both flags true or both false gives no family. For example, one capability with a dns-sd
    // identity and another with a upnp identity gives nullopt.
    if (dnssd == upnp) return std::nullopt;
    return dnssd ? "dns-sd" : "upnp";
}

std::vector<ColocationGroup> World::colocations(Timestamp now) const {
    std::vector<ColocationGroup> groups;
    for (const auto& [ip, ids] : lan_addresses(*this, now)) {
        // An address held by one entity, or by three or more, is not a colocation.
        if (ids.size() != 2) continue;
        const EntityId a = ids[0];
        const EntityId b = ids[1];
        if (separations.contains({a, b})) continue;
        if (strong_keys_conflict(entity_keys, a, b)) continue;
        if (!upnp_and_dnssd(*this, a, b)) continue;
        const Entity& ea = entities.at(a);
        const Entity& eb = entities.at(b);
        const std::string key = colocation_name_key(ea.display_name);
        // An empty key never matches, so two entities whose names reduce to nothing are not
        // paired.
        if (key.empty() || key != colocation_name_key(eb.display_name)) continue;
        // A tie on created_at goes to a, the smaller id.
        groups.push_back(
            ColocationGroup{ea.created_at <= eb.created_at ? a : b, {a, b}, group_name(ea, eb)});
    }
    return groups;
}

}  // namespace karvo::core
