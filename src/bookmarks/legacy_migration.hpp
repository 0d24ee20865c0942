#pragma once

// Turns manual entries of the older site kind into bookmarks, once after start-up.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/base/ids.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/names/names_map.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

struct LegacyBookmark {
    core::ObservationId observation_id;
    std::string capability_id;   // decimal text
    std::string legacy_locator;  // "manual:<pin>"
    std::string url;
    std::string name;
    std::optional<std::string> alias;
    std::optional<std::string> last_opened_at;
    std::int64_t open_count = 0;
};

// The active "manual" observations marked "site" whose pin names a capability with an
// endpoint, in observation order.
std::vector<LegacyBookmark> legacy_bookmarks(const WorldSnapshot& snapshot,
                                             const NamesMap& capability_names,
                                             const NamesMap& device_names);

// Writes a bookmark for each, moves its icon and start-page pins to it and withdraws the old
// entry; one refresh at the end when there was anything to do. Safe to run again.
boost::asio::awaitable<void> migrate_legacy_bookmarks(AppState state);

}  // namespace karvo
