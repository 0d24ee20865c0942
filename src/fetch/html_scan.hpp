#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.hpp"

namespace karvo {

// One accepted <link> element that points at an icon or a web-app manifest.
struct IconLink {
    std::string rel;   // "icon", "shortcut icon", "apple-touch-icon",
                       // "apple-touch-icon-precomposed" or "manifest"
    std::string href;  // trimmed and entity-decoded, 1 to 2048 bytes, as written in the page
    std::optional<std::string> sizes;
    std::optional<std::string> type;   // lower case
    std::optional<std::string> media;  // lower case
    friend bool operator==(const IconLink&, const IconLink&) = default;
};

inline constexpr std::size_t kMaxIconLinks = 16;

// The page title, white space collapsed, at most 200 characters; nothing when the document has
// no title element or its text is blank. A forgiving scan, not an HTML parser: never fails.
std::optional<std::string> extract_title(std::string_view body);

// The icon and manifest links of the document head, in document order, at most 16.
std::vector<IconLink> extract_icon_links(std::string_view body);

// The absolute URLs of the non-manifest links joined to `base`, one at a time; links whose
// join fails are skipped. The caller may stop early.
class IconLinkUrls {
  public:
    IconLinkUrls(const std::vector<IconLink>& links, const core::Url& base)
        : links_(links), base_(base) {}
    std::optional<std::string> next();

  private:
    const std::vector<IconLink>& links_;
    const core::Url& base_;
    std::size_t index_ = 0;
};

inline IconLinkUrls icon_link_urls(const std::vector<IconLink>& links, const core::Url& base) {
    return IconLinkUrls(links, base);
}

}  // namespace karvo
