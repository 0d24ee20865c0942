#include "src/actor/world_actor_digests.hpp"

#include <fmt/format.h>

#include <iterator>

#include "core/base/enums.hpp"
#include "core/base/ids.hpp"

namespace karvo {

namespace {

// Whole seconds; fractions never count as a change.
std::int64_t seconds(const core::Timestamp& t) {
    return t.seconds;
}
std::int64_t seconds(const std::optional<core::Timestamp>& t) {
    return t ? t->seconds : 0;
}

// Appends one item, after a separator unless it is the first; rendered in place, since the
// digests are taken around every change of the world.
template <class... Args>
void item(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    if (!out.empty()) out += '|';
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

std::string projection_digest(const core::World& world) {
    std::string out;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        item(out, "e:{}:{}:{}:{}", core::id_text(id), entity.display_name.size(),
             entity.display_name, core::display_name(entity.presence));
    }
    for (const auto& [id, capability] : world.capabilities) {
        item(out, "c:{}:{}:{}:{}:{}", core::id_text(id), capability.name.size(), capability.name,
             core::display_name(capability.presence), capability.endpoints.size());
    }
    return out;
}

std::string persistence_digest(const core::World& world) {
    return persistence_digest(world, projection_digest(world));
}

std::string persistence_digest(const core::World& world, std::string_view projection) {
    std::string out(projection);
    // The projection may be empty; a marker keeps the boundary unambiguous.
    out += "#";
    for (const auto& [id, observation] : world.observations) {
        item(out, "o:{}:{}:{}:{}", core::id_text(id), seconds(observation.last_seen_at),
             seconds(observation.expires_at), seconds(observation.retracted_at));
    }
    for (const auto& [a, b] : world.separations) {
        item(out, "s:{}:{}", core::id_text(a), core::id_text(b));
    }
    return out;
}

std::string usage_digest(const core::LaunchStats& usage) {
    std::string out;
    for (const auto& [id, entry] : usage) {
        item(out, "{}:{}:{}", core::id_text(id), entry.use_count, seconds(entry.last_used_at));
    }
    return out;
}

}  // namespace karvo
