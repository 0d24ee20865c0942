#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvo {

// One row of `bookmarks` as the program holds it. "bookmark:" followed by `id` is its
// capability id, pin target and icon locator.
struct Bookmark {
    std::string id;
    std::string url;
    std::string name;
    std::optional<std::string> alias;
    std::string created_at;
    std::optional<std::string> last_opened_at;
    std::int64_t open_count = 0;

    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

}  // namespace karvo
