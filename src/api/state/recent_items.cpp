/*
 * Builds the recent list from capability launches and opened bookmarks, each reduced to a time and
 * a JSON item, then merges them newest first under a limit.
 */
#include "src/api/state/recent_items.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace karvo {

std::vector<std::pair<core::CapabilityId, core::Usage>> usage_newest_first(
    const core::LaunchStats& usage) {
    std::vector<std::pair<core::CapabilityId, core::Usage>> records(usage.begin(), usage.end());
    // Stable, so records copied in the map's ascending id order keep that order when their times
    // tie.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.second.last_used_at > b.second.last_used_at;
    });
    return records;
}

std::optional<RecentEntry> bookmark_recent_entry(const JsonValue& bookmark) {
    if (!bookmark.is_object()) return std::nullopt;
    const auto opened = bookmark.find("last_opened_at");
    // A missing or non-text time leaves the bookmark out of the recent list rather than failing.
    if (opened == bookmark.end() || !opened->is_string()) return std::nullopt;
    const auto at = core::parse_rfc3339(opened->get_ref<const std::string&>());
    if (!at) return std::nullopt;

    // Copies the member or gives null, so every item has the same keys whatever the bookmark
    // holds.
    auto copied = [&](const char* key) {
        const auto value = bookmark.find(key);
        return value == bookmark.end() ? JsonValue(nullptr) : *value;
    };
    JsonValue item = JsonValue::object();
    item["bookmark_id"] = copied("id");
    item["capability_id"] = copied("capability_id");
    item["entity_name"] = copied("host");
    item["icon"] = copied("icon");
    item["name"] = copied("name");
    item["policy"] = "allow";
    item["scheme"] = copied("scheme");
    item["url"] = copied("url");
    return RecentEntry{*at, std::move(item)};
}

JsonValue merge_recent(std::vector<RecentEntry> targets, std::vector<RecentEntry> bookmarks,
                       std::size_t limit) {
    std::vector<RecentEntry> all = std::move(targets);
    all.insert(all.end(), std::make_move_iterator(bookmarks.begin()),
               std::make_move_iterator(bookmarks.end()));
    // Stable over targets followed by bookmarks, so on equal times targets come first.
    std::stable_sort(all.begin(), all.end(),
                     [](const RecentEntry& a, const RecentEntry& b) { return a.at > b.at; });
    JsonValue recent = JsonValue::array();
    // A limit of zero gives an empty array; fewer entries than the limit gives all of them.
    for (std::size_t i = 0; i < all.size() && i < limit; ++i)
        recent.push_back(std::move(all[i].item));
    return recent;
}

}  // namespace karvo
