/*
 * Finds and downloads a site's icon. Icon links from the fetched page, plus icons from the first
 * manifest the page links to, become candidates ranked first by priority and then by a size key.
 * icon_urls_to_try resolves them against the page's address, drops duplicates, appends
 * "/favicon.ico" and caps the list. find_and_fetch_icon then fetches the URLs in order until one
 * answers 200 from the page's address class and sniffs as an image. The result's flag combines the
 * TLS checks of the page, the icon and any manifest, and a miss carries the last failure's reason
 * and the number of URLs tried.
 */
#include "src/icons/favicon_discovery.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "core/base/ids.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/html_text.hpp"
#include "src/http/http_message.hpp"

namespace karvo {
namespace {

// At most 16 usable icons are read from a manifest, a src longer than 2048 bytes is skipped, and
// at most 7 URLs are fetched.
constexpr std::size_t kMaxManifestLinks = 16;
constexpr std::size_t kMaxSrcBytes = 2048;
constexpr std::size_t kMaxUrls = 7;

// Drops the query so that "icon.png?v=2" still counts as ".png"; a fragment is not removed.
std::string_view before_query(std::string_view href) {
    return href.substr(0, href.find('?'));
}

bool href_ends_with(std::string_view href, std::string_view suffix) {
    return lower_ascii(before_query(href)).ends_with(suffix);
}

// The largest parsable size among the words. "16x16 32x32" gives 32, while "any" or no sizes
// attribute gives nothing.
std::optional<std::uint32_t> declared_size(const IconLink& link) {
    if (!link.sizes) return std::nullopt;
    std::optional<std::uint32_t> largest;
    for (const auto& word : split_whitespace_vec(*link.sizes)) {
        if (auto size = parse_icon_size(word)) {
            largest = largest ? std::max(*largest, *size) : *size;
        }
    }
    return largest;
}

// An unknown size counts as distance 0, so an apple-touch icon without sizes ranks level with an
// exact 180. Example: 152 is 28 from 180.
std::int64_t distance(std::optional<std::uint32_t> size, std::int64_t target) {
    if (!size) return 0;
    const std::int64_t d = static_cast<std::int64_t>(*size) - target;
    return d < 0 ? -d : d;
}

// Sorting on the negated size puts larger icons first (512 becomes -512, which sorts before -32).
// An unknown size gives 0 and sorts after every sized link.
std::int64_t negated(std::optional<std::uint32_t> size) {
    return size ? -static_cast<std::int64_t>(*size) : 0;
}

// True when the answer came without TLS, or with TLS that checked valid.
bool trusted_icon_answer(const FetchResponse& response) {
    return !response.tls || response.tls->valid;
}

}  // namespace

// Only the width before the first "x" is read, case-insensitively and with an optional "+".
// "+48X48" gives 48, "32xfoo" gives 32, "x32" gives nothing, and widths above the uint32 maximum
// give nothing.
std::optional<std::uint32_t> parse_icon_size(std::string_view word) {
    const std::string lower = lower_ascii(word);
    const auto x = lower.find('x');
    if (x == std::string::npos || x == 0) return std::nullopt;
    std::string_view digits = std::string_view(lower).substr(0, x);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Manifest links and SVGs are dropped. Ranks: 0 apple-touch (nearest to 180 first), 1 manifest
// "any", 2 manifest "maskable" (both nearest to 192), 3 PNG declared at least 64 wide, 5 anything
// else, 6 any link with "dark" in its media. Rank 4 is used for the fixed apple-touch paths and
// rank 7 for "/favicon.ico". The dark test comes first, so a dark apple-touch icon still gets 6.
std::vector<IconCandidate> select_icon_links(const std::vector<IconLink>& links) {
    std::vector<IconCandidate> candidates;
    for (const auto& link : links) {
        if (link.rel == "manifest") continue;
        if (link.type == "image/svg+xml" || href_ends_with(link.href, ".svg")) continue;
        const auto size = declared_size(link);
        const bool png = link.type == "image/png" || href_ends_with(link.href, ".png");
        IconCandidate candidate{link.href, 5, negated(size), false};
        if (link.media && link.media->find("dark") != std::string::npos) {
            candidate.priority = 6;
        } else if (link.rel.starts_with("apple-touch-icon")) {
            candidate.priority = 0;
            candidate.key = distance(size, 180);
        } else if (link.rel == "manifest-icon maskable") {
            candidate.priority = 2;
            candidate.key = distance(size, 192);
        } else if (link.rel == "manifest-icon") {
            candidate.priority = 1;
            candidate.key = distance(size, 192);
        } else if (png && size && *size >= 64) {
            candidate.priority = 3;
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// Each src is resolved against the manifest's own final URL. A missing purpose means "any". A
// purpose naming "any" gives "manifest-icon" even when it also says "maskable", and a purpose with
// neither word is skipped.
std::vector<IconLink> manifest_icon_links(const JsonValue& icons, const core::Url& manifest_url) {
    std::vector<IconLink> links;
    if (!icons.is_array()) return links;
    for (const auto& icon : icons) {
        // The cap counts only icons already accepted, not entries skipped.
        if (links.size() >= kMaxManifestLinks) break;
        if (!icon.is_object()) continue;
        const auto src = icon.find("src");
        if (src == icon.end() || !src->is_string()) continue;
        const auto& text = src->get_ref<const std::string&>();
        if (text.size() > kMaxSrcBytes || text.starts_with("data:")) continue;
        const auto purpose_member = icon.find("purpose");
        const std::string purpose = purpose_member != icon.end() && purpose_member->is_string()
                                        ? lower_ascii(purpose_member->get_ref<const std::string&>())
                                        : std::string("any");
        const auto words = split_whitespace_vec(purpose);
        const bool any = std::ranges::find(words, "any") != words.end();
        const bool maskable = std::ranges::find(words, "maskable") != words.end();
        if (!any && !maskable) continue;
        auto joined = core::parse_url(text, &manifest_url);
        if (!joined) continue;
        IconLink link;
        link.rel = any ? "manifest-icon" : "manifest-icon maskable";
        link.href = joined->href();
        if (const auto sizes = icon.find("sizes"); sizes != icon.end() && sizes->is_string()) {
            link.sizes = sizes->get<std::string>();
        }
        if (const auto type = icon.find("type"); type != icon.end() && type->is_string()) {
            link.type = lower_ascii(type->get_ref<const std::string&>());
        }
        links.push_back(std::move(link));
    }
    return links;
}

// stable_sort keeps document order among equal ranks and keys. "/favicon.ico" is added after
// sorting, so it comes last unless an earlier candidate already resolved to the same URL.
std::vector<std::pair<std::string, bool>> icon_urls_to_try(std::vector<IconCandidate> candidates,
                                                           const core::Url& base) {
    std::ranges::stable_sort(candidates, [](const IconCandidate& a, const IconCandidate& b) {
        return std::pair(a.priority, a.key) < std::pair(b.priority, b.key);
    });
    candidates.push_back(IconCandidate{"/favicon.ico", 7, 0, false});
    std::vector<std::pair<std::string, bool>> urls;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        auto joined = core::parse_url(candidate.url, &base);
        if (!joined) continue;
        std::string href = joined->href();
        // Duplicates are judged by the resolved href. The best-ranked copy is kept together with
        // its manifest flag.
        if (!seen.insert(href).second) continue;
        urls.emplace_back(std::move(href), candidate.via_insecure_manifest);
    }
    // Keeps the first six and the last entry, so "/favicon.ico" survives the cap whenever it was
    // not a duplicate.
    if (urls.size() > kMaxUrls) {
        auto last = std::move(urls.back());
        urls.resize(kMaxUrls - 1);
        urls.push_back(std::move(last));
    }
    return urls;
}

// If the page fetch failed, the fetch error becomes the starting reason and page_url serves as the
// base. An unparsable page_url ends at once with 0 URLs tried.
boost::asio::awaitable<IconSearch> find_and_fetch_icon(FetchResult page, std::string page_url,
                                                       FetchContext ctx) {
    std::optional<core::Url> base;
    std::vector<IconLink> links;
    std::optional<AddressClass> page_class;
    bool page_trusted = true;
    std::string reason;
    const bool page_reachable = page.has_value();
    if (page) {
        base = page->final_url;
        links = page->icon_links;
        page_class = page->address_class;
        page_trusted = trusted_icon_answer(*page);
        reason = "not_declared";
    } else {
        reason = std::string(fetch_error_code(page.error()));
        auto parsed = core::parse_url(page_url);
        if (!parsed) co_return IconMiss{reason, 0, false};
        base = std::move(*parsed);
    }

    std::vector<IconCandidate> candidates = select_icon_links(links);
    // Only the first link with rel "manifest" is followed.
    const auto manifest = std::ranges::find(links, "manifest", &IconLink::rel);
    if (manifest != links.end()) {
        if (auto manifest_url = core::parse_url(manifest->href, &*base)) {
            auto answer = co_await fetch_icon_bytes(ctx, manifest_url->href());
            // The manifest is used only if it answers 200 and, when the page's address class is
            // known, comes from the same class. A body that is not a JSON object with "icons" adds
            // nothing.
            if (answer && answer->status == 200 &&
                (!page_class || *page_class == answer->address_class)) {
                const JsonValue document = JsonValue::parse(answer->body, nullptr, false);
                if (document.is_object() && document.contains("icons")) {
                    auto from_manifest = select_icon_links(
                        manifest_icon_links(document["icons"], answer->final_url));
                    // An icon a manifest read insecurely points at is no more trusted than it.
                    const bool manifest_trusted = trusted_icon_answer(*answer);
                    for (auto& candidate : from_manifest) {
                        candidate.via_insecure_manifest = !manifest_trusted;
                        candidates.push_back(std::move(candidate));
                    }
                }
            }
        }
    }
    // These fixed paths rank 4, after large PNGs and before unranked links.
    candidates.push_back(IconCandidate{"/apple-touch-icon.png", 4, 0, false});
    candidates.push_back(IconCandidate{"/apple-touch-icon-precomposed.png", 4, 0, false});

    const auto urls = icon_urls_to_try(std::move(candidates), *base);
    // reason is overwritten by each failed URL, so a miss reports the last failure. "not_declared"
    // is kept only if no URL was tried.
    for (const auto& [url, insecure_manifest] : urls) {
        auto answer = co_await fetch_icon_bytes(ctx, url);
        if (!answer) {
            reason = std::string(fetch_error_code(answer.error()));
            continue;
        }
        if (answer->status != 200) {
            reason = "http_" + std::to_string(answer->status);
            continue;
        }
        if (page_class && *page_class != answer->address_class) {
            reason = "cross_class";
            continue;
        }
        // The body must sniff as an image within kIconByteLimit; otherwise the sniff error code
        // becomes the reason.
        auto info = sniff_image(answer->body, kIconByteLimit);
        if (!info) {
            reason = std::string(sniff_error_code(info.error()));
            continue;
        }
        // The flag is true only if the page, this answer and any manifest that pointed here all
        // passed trusted_icon_answer.
        co_return FoundIcon{std::move(answer->body), answer->final_url.href(), *info,
                            page_trusted && trusted_icon_answer(*answer) && !insecure_manifest};
    }
    co_return IconMiss{reason, urls.size(), page_reachable};
}

// Even when the page fetch fails, find_and_fetch_icon still tries the fixed paths and
// "/favicon.ico" against `url`.
boost::asio::awaitable<IconSearch> fetch_site_icon(FetchContext ctx, std::string url) {
    auto page = co_await fetch_page(ctx, url);
    co_return co_await find_and_fetch_icon(std::move(page), std::move(url), std::move(ctx));
}

}  // namespace karvo
