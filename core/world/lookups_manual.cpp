/*
 * Checks, without changing the world, whether a manual observation would attach cleanly to one
 * host, and maps each refusal kind to the code the client is told. preview_manual_match requires
 * one pinned Entry and one manual capability. It gathers the derived and asserted keys without
 * address keys, runs match_identity against the world's key indexes, and refuses when no host,
 * several hosts, or a site mixed with devices would result.
 */
#include "core/base/identity_key_sort.hpp"
#include "core/facts/derive_facts.hpp"
#include "core/identity/match_identity.hpp"
#include "core/world/ingest_entry_pins.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

namespace {

std::unexpected<EntryError> refuse(EntryErrorKind kind) {
    return std::unexpected(EntryError{kind, std::nullopt});
}

std::size_t entry_count(const Observation& observation) {
    std::size_t count = 0;
    for (const Attribute& attribute : observation.payload) {
        if (holds_attribute<attr::Entry>(attribute)) ++count;
    }
    return count;
}

bool is_single_site_key(const std::vector<IdentityKey>& keys) {
    return keys.size() == 1 && keys.front().key_class == KeyClass::Site;
}

}  // namespace

std::string_view entry_error_code(EntryErrorKind kind) {
    switch (kind) {
        case EntryErrorKind::Superseded:
            return "superseded";
        case EntryErrorKind::Missing:
            return "missing";
        case EntryErrorKind::NotManual:
            return "not_manual";
        case EntryErrorKind::PinMismatch:
            return "pin_mismatch";
        case EntryErrorKind::NoEntry:
            return "no_entry";
        case EntryErrorKind::HostRequired:
            return "host_required";
        case EntryErrorKind::HostAmbiguous:
            return "host_ambiguous";
        case EntryErrorKind::MixedHost:
            return "mixed_host";
    }
    // Reached only for a value outside the listed cases.
    return "no_entry";
}

std::expected<void, EntryError> World::preview_manual_match(const Observation& observation) const {
    if (observation.source != "manual") return refuse(EntryErrorKind::NotManual);
    // Both counts matter: an Entry whose pin is not a UUID counts in entry_count but not in
    // entry_pins, so one good pin beside a bad entry is still refused.
    if (entry_pins(observation.payload).size() != 1 || entry_count(observation) != 1) {
        return refuse(EntryErrorKind::NoEntry);
    }
    ObservedFacts facts = derive_facts(observation.payload);
    if (facts.manual_capabilities.size() != 1) return refuse(EntryErrorKind::NoEntry);

    std::vector<IdentityKey> keys = std::move(facts.keys);
    for (IdentityKey& key : facts.asserted_keys) keys.push_back(std::move(key));
    // Address keys take no part in the match, so a shared address alone never picks the host.
    std::erase_if(keys, [](const IdentityKey& k) { return k.key_class == KeyClass::Address; });
    sort_identity_keys(keys);
    dedup_identity_keys(keys);
    const bool has_site = std::any_of(keys.begin(), keys.end(), [](const IdentityKey& k) {
        return k.key_class == KeyClass::Site;
    });
    // A site key must stand alone; e.g. a site key together with a MAC key is refused.
    if (has_site && keys.size() != 1) return refuse(EntryErrorKind::MixedHost);

    const IdentityMatch match =
        match_identity(key_owners, entity_keys, separations, entity_order, keys);
    if (std::holds_alternative<NoKeys>(match)) return refuse(EntryErrorKind::HostRequired);
    if (std::holds_alternative<Ambiguous>(match)) return refuse(EntryErrorKind::HostAmbiguous);
    if (const auto* attach = std::get_if<Attach>(&match)) {
        const Entity* found = entity(attach->entity);
        // Attaching passes when the entity no longer exists, when the keys are a single site key,
        // or when the entity is a device; a non-device entity reached by other keys is refused.
        if (!found || is_single_site_key(keys) || found->kind == EntityKind::Device) return {};
        return refuse(EntryErrorKind::MixedHost);
    }
    if (const auto* merge = std::get_if<Merge>(&match)) {
        std::optional<EntityKind> kind;
        // A merge is refused when the absorbed entities that still exist differ in kind; absorbed
        // ids with no entity are skipped.
        for (EntityId id : merge->absorbed) {
            const Entity* found = entity(id);
            if (!found) continue;
            if (kind && *kind != found->kind) return refuse(EntryErrorKind::MixedHost);
            kind = found->kind;
        }
    }
    return {};
}

}  // namespace karvo::core
