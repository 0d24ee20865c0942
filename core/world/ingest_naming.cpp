/*
 * Decides whether an entity's display name gives way to the best name hint of an observation.
 * name_level scores the current name on the same scale as the hint priorities, and
 * rename_from_hints renames only when the hint outranks that score, then reports the entity as
 * upserted.
 */
#include <algorithm>
#include <utility>

#include "core/facts/naming.hpp"
#include "core/text/mac.hpp"
#include "core/text/uuid_text.hpp"
#include "core/world/ingest_steps.hpp"

namespace karvo::core {
namespace {

// How well the current name is founded, on the hints' scale: 4 the user's label down to 1 the
// host name; 0 for a generated name; 2 for a name from elsewhere.
int name_level(const Entity& entity, const ObservedFacts& facts) {
    const std::string& name = entity.display_name;
    if (facts.label_hint == name) return 4;
    if (facts.friendly_name_hint == name) return 3;
    if (facts.service_name_hint == name) return 2;
    if (facts.hostname_hint == name) return 1;
    if (name == default_entity_name(facts)) return 0;
    const auto& keys = entity.identity_keys;
    const bool has_mac = std::any_of(keys.begin(), keys.end(), [](const IdentityKey& k) {
        return k.key_class == KeyClass::Mac;
    });
    // A "Device " name on a MAC-keyed entity, a name with a MAC prefix, or one containing a UUID
    // scores like a generated name, so any hint ranked above 0 replaces it.
    if (has_mac && name.starts_with("Device ")) return 0;
    if (strip_mac_prefix(name) != name) return 0;
    if (contains_uuid(name)) return 0;
    return 2;
}

}  // namespace

void rename_from_hints(World& world, EntityId id, const ObservedFacts& facts,
                       std::vector<WorldChange>& changes) {
    const auto hint = best_name_hint(facts);
    auto it = std::as_const(world.entities).find(id);
    if (!hint || it == world.entities.end()) return;
    const Entity& entity = it->second;
    const int current = name_level(entity, facts);
    const int offered = hint->priority;
    // On a tie, a hint replaces the name only when is_hostname_hint accepts the hint's text and
    // rejects the current name; in every other tie the current name stays.
    const bool rename =
        offered > current || (offered == current && is_hostname_hint(hint->text, facts) &&
                              !is_hostname_hint(entity.display_name, facts));
    if (!rename) return;
    world.entities.at(id).display_name = hint->text;
    changes.push_back(WorldChange::entity_upserted(id));
}

}  // namespace karvo::core
