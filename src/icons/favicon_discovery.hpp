#pragma once

// Which icon URLs of a site are worth trying, in which order, and the first one that is a real
// raster image. Never crosses between a LAN and a public address, refuses SVG, and remembers
// whether every TLS connection on the way had a valid certificate.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/url/url.hpp"
#include "src/fetch/fetch.hpp"
#include "src/fetch/fetch_context.hpp"
#include "src/fetch/html_scan.hpp"
#include "src/fetch/image_sniff.hpp"

namespace karvo {

struct IconCandidate {
    std::string url;
    std::uint8_t priority = 5;
    std::int64_t key = 0;
    // Named by a manifest that was read over a connection with an invalid certificate.
    bool via_insecure_manifest = false;
};

struct FoundIcon {
    std::string bytes;
    std::string source_url;
    ImageInfo info;
    bool trusted = true;
};

struct IconMiss {
    std::string reason;
    std::size_t tried = 0;
    bool page_reachable = false;
};

using IconSearch = std::variant<FoundIcon, IconMiss>;

// "32x16" gives 32, "48X" 48, "any" nothing.
std::optional<std::uint32_t> parse_icon_size(std::string_view word);

// One candidate per usable link (manifest links and SVG skipped), in link order.
std::vector<IconCandidate> select_icon_links(const std::vector<IconLink>& links);

// At most 16 links made of a manifest's "icons" array, joined to the manifest's URL.
std::vector<IconLink> manifest_icon_links(const JsonValue& icons, const core::Url& manifest_url);

// The URLs to try, in order, from the candidates (sorted stably by priority and key) and
// "/favicon.ico", joined to the base, without repeats, cut to the first 6 and the last when
// longer than 7; each with whether a manifest named it.
std::vector<std::pair<std::string, bool>> icon_urls_to_try(std::vector<IconCandidate> candidates,
                                                           const core::Url& base);

// Searches from a page that `fetch_page` answered (or failed) for `page_url`.
boost::asio::awaitable<IconSearch> find_and_fetch_icon(FetchResult page, std::string page_url,
                                                       FetchContext ctx);

// fetch_page on the URL, then find_and_fetch_icon.
boost::asio::awaitable<IconSearch> fetch_site_icon(FetchContext ctx, std::string url);

}  // namespace karvo
