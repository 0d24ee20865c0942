/*
 * Turns a world, or launch usage, into text listing the fields that count, so two states differing
 * only in other fields give equal text. Items are joined with '|', and the persistence digest
 * extends the projection digest after a '#' marker. Timestamps count only in whole seconds.
 */
#include "src/runtime/world_actor_digests.hpp"

#include <fmt/format.h>

#include "core/base/enums.hpp"
#include "core/base/ids.hpp"

namespace karvo {

namespace {

// Whole seconds; fractions never count as a change.
std::int64_t seconds(const core::Timestamp& t) {
    return t.seconds;
}
// An absent timestamp reads as 0, the same as one at second 0.
std::int64_t seconds(const std::optional<core::Timestamp>& t) {
    return t ? t->seconds : 0;
}

// A separator goes before every item but the first; an empty out counts as first.
void item(std::string& out, const std::string& text) {
    if (!out.empty()) out += '|';
    out += text;
}

}  // namespace

std::string projection_digest(const core::World& world) {
    std::string out;
    for (const auto& [id, entity] : world.entities) {
        // Only active entities appear; an inactive one leaves no trace.
        if (!entity.is_active()) continue;
        // The name's length before the name keeps fields apart even when a name holds ':' or '|':
        // name "a:b" gives "e:<id>:3:a:b:<presence>".
        item(out, fmt::format("e:{}:{}:{}:{}", core::id_text(id), entity.display_name.size(),
                              entity.display_name, core::display_name(entity.presence)));
    }
    for (const auto& [id, capability] : world.capabilities) {
        // Capabilities appear whether or not active, with their endpoint count but not the
        // endpoints' content.
        item(out, fmt::format("c:{}:{}:{}:{}:{}", core::id_text(id), capability.name.size(),
                              capability.name, core::display_name(capability.presence),
                              capability.endpoints.size()));
    }
    return out;
}

std::string persistence_digest(const core::World& world) {
    std::string out = projection_digest(world);
    // The projection may be empty; a marker keeps the boundary unambiguous.
    out += "#";
    // out is never empty here, so the first observation follows as "#|o:...".
    for (const auto& [id, observation] : world.observations) {
        item(out, fmt::format("o:{}:{}:{}:{}", core::id_text(id), seconds(observation.last_seen_at),
                              seconds(observation.expires_at), seconds(observation.retracted_at)));
    }
    for (const auto& [a, b] : world.separations) {
        item(out, fmt::format("s:{}:{}", core::id_text(a), core::id_text(b)));
    }
    return out;
}

std::string usage_digest(const core::LaunchStats& usage) {
    std::string out;
    // Each entry gives id, use count and last-used second, with no type letter.
    for (const auto& [id, entry] : usage) {
        item(out, fmt::format("{}:{}:{}", core::id_text(id), entry.use_count,
                              seconds(entry.last_used_at)));
    }
    return out;
}

}  // namespace karvo
