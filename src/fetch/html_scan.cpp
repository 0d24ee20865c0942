/*
 * Pulls a page title and icon or manifest links out of raw HTML by plain string search, not by
 * parsing. Both entry points first make the body valid UTF-8, then search a lower-cased copy and
 * use the offsets it yields on the original text. Those offsets stay valid only because
 * lower-casing leaves every byte in place. For each "<link", the text up to the next '>' is split
 * into attributes by parse_attributes, and icon_link filters and normalises them. IconLinkUrls
 * then turns the accepted non-manifest links into absolute URLs one at a time, resolving each
 * against a base URL it holds by reference.
 */
#include "src/fetch/html_scan.hpp"

#include <array>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "src/fetch/html_text.hpp"

namespace karvo {
namespace {

// Counted in characters as clean_text counts them, so dropped control characters do not use up the
// limit.
constexpr std::size_t kMaxTitleChars = 200;
constexpr std::size_t kMaxHrefBytes = 2048;

bool is_html_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

using Attributes = std::vector<std::pair<std::string, std::string_view>>;

// Name/value pairs of the text between "<link" and ">"; values verbatim.
Attributes parse_attributes(std::string_view text) {
    Attributes attrs;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Each round reads one name, then optionally '=' and a value; white space and '/' between
    // pairs are skipped, so ` rel="icon" href=/a.png /` gives ("rel","icon") and
    // ("href","/a.png").
    while (i < n) {
        while (i < n && (is_html_space(text[i]) || text[i] == '/')) ++i;
        if (i >= n) break;
        const std::size_t pair_start = i;
        while (i < n && !is_html_space(text[i]) && text[i] != '/' && text[i] != '=') ++i;
        std::string name = core::ascii_lowercase(text.substr(pair_start, i - pair_start));
        while (i < n && is_html_space(text[i])) ++i;
        std::string_view value;
        // A name without '=' keeps an empty value, so a bare attribute still appears in the list.
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && is_html_space(text[i])) ++i;
            if (i < n && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i];
                ++i;
                const std::size_t close = text.find(quote, i);
                // An unclosed quote takes the rest of the text as the value.
                if (close == std::string_view::npos) {
                    value = text.substr(i);
                    i = n;
                } else {
                    value = text.substr(i, close - i);
                    i = close + 1;
                }
            } else {
                // An unquoted value ends only at white space, so it may contain '/' or quote
                // characters.
                const std::size_t start = i;
                while (i < n && !is_html_space(text[i])) ++i;
                value = text.substr(start, i - start);
            }
        }
        if (i == pair_start) ++i;  // always move on
        // Names that come out empty, as for text starting with '=', are dropped; duplicate names
        // are all kept and attribute() returns the first.
        if (!name.empty()) attrs.emplace_back(std::move(name), value);
    }
    return attrs;
}

// The first pair with this name counts.
std::optional<std::string_view> attribute(const Attributes& attrs, std::string_view name) {
    for (const auto& [n, v] : attrs) {
        if (n == name) return v;
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 5> kRels{"icon", "shortcut icon", "apple-touch-icon",
                                                "apple-touch-icon-precomposed", "manifest"};

std::optional<IconLink> icon_link(const Attributes& attrs) {
    const std::optional<std::string_view> rel_value = attribute(attrs, "rel");
    if (!rel_value) return std::nullopt;
    // Rel is lower-cased and its white-space runs collapsed to single spaces before the exact
    // comparison, so "Shortcut  Icon" matches "shortcut icon" while "icon shortcut" matches
    // nothing.
    std::string rel = join_words(split_whitespace_vec(core::ascii_lowercase(*rel_value)));
    bool known = false;
    for (std::string_view r : kRels) known = known || rel == r;
    if (!known) return std::nullopt;

    const std::optional<std::string_view> href_value = attribute(attrs, "href");
    if (!href_value) return std::nullopt;
    std::string href = decode_html_entities(core::trim_white_space(*href_value));
    // The href is trimmed, then entity-decoded; an empty result, one over kMaxHrefBytes bytes, or
    // one starting with "data:" yields no link.
    if (href.empty() || href.size() > kMaxHrefBytes || href.starts_with("data:")) {
        return std::nullopt;
    }

    // The optional attributes lose their control characters and are cut to 40, 40 and 80
    // characters; type and media are lower-cased first, while sizes keeps its case.
    IconLink link{std::move(rel), std::move(href), std::nullopt, std::nullopt, std::nullopt};
    if (const auto sizes = attribute(attrs, "sizes")) link.sizes = clean_text(*sizes, 40);
    if (const auto type = attribute(attrs, "type"))
        link.type = clean_text(core::ascii_lowercase(*type), 40);
    if (const auto media = attribute(attrs, "media")) {
        link.media = clean_text(core::ascii_lowercase(*media), 80);
    }
    return link;
}

}  // namespace

std::optional<std::string> extract_title(std::string_view body) {
    const std::string text = core::to_valid_utf8(body);
    const std::string lower = core::ascii_lowercase(text);
    // The first "<title" anywhere counts, and the title text runs from the next '>' to the
    // following "</title"; if any of the three is missing, there is no title.
    const std::size_t open = lower.find("<title");
    if (open == std::string::npos) return std::nullopt;
    const std::size_t gt = lower.find('>', open);
    if (gt == std::string::npos) return std::nullopt;
    const std::size_t close = lower.find("</title", gt + 1);
    if (close == std::string::npos) return std::nullopt;
    // Entities are decoded before white space is collapsed, so "A&nbsp;&nbsp;B" gives "A B".
    const std::string decoded =
        decode_html_entities(std::string_view(text).substr(gt + 1, close - gt - 1));
    const std::string joined = join_words(split_whitespace_vec(decoded));
    // Blank means no title; a title of control characters alone is an empty title.
    if (joined.empty()) return std::nullopt;
    return clean_text(joined, kMaxTitleChars);
}

std::vector<IconLink> extract_icon_links(std::string_view body) {
    const std::string text = core::to_valid_utf8(body);
    const std::string lower = core::ascii_lowercase(text);
    // Only links that begin before the first "</head" are looked at; without one, the whole body
    // is scanned.
    const std::size_t head_end = lower.find("</head");
    const std::size_t scan_end = head_end == std::string::npos ? lower.size() : head_end;
    std::vector<IconLink> links;
    std::size_t pos = 0;
    // The cap counts accepted links only; rejected <link> tags do not use it up.
    while (links.size() < kMaxIconLinks) {
        const std::size_t open = lower.find("<link", pos);
        if (open == std::string::npos || open >= scan_end) break;
        // 5 is the length of "<link".
        const std::size_t attrs_start = open + 5;
        const std::size_t gt = lower.find('>', attrs_start);
        if (gt == std::string::npos) break;
        const Attributes attrs =
            parse_attributes(std::string_view(text).substr(attrs_start, gt - attrs_start));
        if (std::optional<IconLink> link = icon_link(attrs)) links.push_back(std::move(*link));
        // Searching resumes at the '>' that closed this tag; a tag whose '>' lies past the head
        // end is still parsed, but it ends the scan.
        pos = gt;
        if (pos > scan_end) break;
    }
    return links;
}

// index_ advances before the join is tried, so each call resumes after the last link handed out or
// skipped; links_ and base_ are references, so both must outlive this object.
std::optional<std::string> IconLinkUrls::next() {
    while (index_ < links_.size()) {
        const IconLink& link = links_[index_++];
        if (link.rel == "manifest") continue;
        // A failed join is skipped and the next link is tried.
        const auto joined = core::parse_url(link.href, &base_);
        if (joined) return joined->href();
    }
    return std::nullopt;
}

}  // namespace karvo
