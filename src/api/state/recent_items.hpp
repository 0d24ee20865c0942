#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/json/json_text.hpp"
#include "core/store/usage.hpp"

namespace karvo {

inline constexpr std::size_t kRecentLimit = 8;

// One item of the recent list with the instant it was last used.
struct RecentEntry {
    core::Timestamp at;
    JsonValue item;
};

// The usage records, newest launch first; equal times keep ascending id order.
std::vector<std::pair<core::CapabilityId, core::Usage>> usage_newest_first(
    const core::LaunchStats& usage);

// The recent item of an opened bookmark, built from its JSON: "bookmark_id", "capability_id",
// "entity_name" (its "host"), "icon", "name", "scheme", "url" (null where the JSON lacks
// them) and "policy" "allow". Nothing when "last_opened_at" is not an RFC 3339 text.
std::optional<RecentEntry> bookmark_recent_entry(const JsonValue& bookmark);

// The capability targets followed by the bookmark items, newest first; equal times keep that
// order (targets before bookmarks). At most `limit` items, without their times.
JsonValue merge_recent(std::vector<RecentEntry> targets, std::vector<RecentEntry> bookmarks,
                       std::size_t limit = kRecentLimit);

}  // namespace karvo
