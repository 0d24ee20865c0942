/*
 * Finds elements by lower-cased local name through plain substring search over the document, with
 * no tree and no entity expansion. The scanner hands back views into the caller's document, so the
 * document must outlive each XmlElement. xml_element_text reads the first match's trimmed text and
 * unescapes it. xml_escape and xml_unescape rewrite one entity at a time over the whole text, so
 * the order of their passes decides the result.
 */
#include "src/control/mini_xml.hpp"

#include <array>
#include <utility>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

// Removes every trailing slash, so "br//" becomes "br".
std::string_view strip_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// Each match is copied to `out` and scanning resumes after it in the source, so inserted text is
// never matched again in the same pass; every caller here passes a non-empty `from`.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(from, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at).append(to);
        at = found + from.size();
    }
    out.append(text, at);
    return out;
}

}  // namespace

// "s:Envelope" gives "envelope"; a name without a colon is only lower-cased.
std::string xml_local_name(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return core::ascii_lowercase(name);
}

std::vector<XmlElement> mini_xml_parse(std::string_view document, std::string_view wanted) {
    std::vector<XmlElement> found;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = document.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = document.find('>', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view tag = document.substr(open + 1, close - open - 1);
        at = close + 1;
        // Skips comments, declarations, processing instructions and end tags.
        if (tag.empty() || tag[0] == '!' || tag[0] == '/' || tag[0] == '?') continue;
        std::size_t name_end = 0;
        while (name_end < tag.size() && !core::ascii::is_space(tag[name_end])) ++name_end;
        const std::string_view name = strip_trailing_slashes(tag.substr(0, name_end));
        // The name ends at the first ASCII space, and "<UDN/>" still gives "UDN" once trailing
        // slashes are stripped.
        if (xml_local_name(name) != wanted) continue;
        const std::string_view attributes =
            strip_trailing_slashes(core::ascii::trim_space(tag.substr(name_end)));
        if (tag.ends_with('/')) {
            found.push_back({attributes, {}});
            continue;
        }
        // The end tag is matched exactly as the start tag was written, prefix and case included,
        // so "<d:UDN>" needs "</d:UDN>".
        const std::string end_tag = "</" + std::string(name) + ">";
        const std::size_t end = document.find(end_tag, at);
        // An element with no end tag stops the whole scan, and the matches found so far are
        // returned.
        if (end == std::string_view::npos) break;
        found.push_back({attributes, document.substr(at, end - at)});
        // Scanning resumes after the end tag, so a same-named element nested inside a match is not
        // reported on its own.
        at = end + end_tag.size();
    }
    return found;
}

std::optional<std::string> xml_element_text(std::string_view document, std::string_view wanted) {
    const std::vector<XmlElement> found = mini_xml_parse(document, wanted);
    if (found.empty()) return std::nullopt;
    return xml_unescape(core::trim_white_space(found.front().inner));
}

std::string xml_escape(std::string_view text) {
    std::string out(text);
    // "&" goes first; done later, the "&" of "&lt;" would become "&amp;lt;".
    out = replaced_all(std::move(out), "&", "&amp;");
    out = replaced_all(std::move(out), "<", "&lt;");
    out = replaced_all(std::move(out), ">", "&gt;");
    return replaced_all(std::move(out), "\"", "&quot;");
}

std::string xml_unescape(std::string_view text) {
    std::string out(text);
    out = replaced_all(std::move(out), "&lt;", "<");
    out = replaced_all(std::move(out), "&gt;", ">");
    out = replaced_all(std::move(out), "&quot;", "\"");
    out = replaced_all(std::move(out), "&apos;", "'");
    // "&amp;" goes last, so "&amp;lt;" becomes the literal "&lt;" rather than "<".
    return replaced_all(std::move(out), "&amp;", "&");
}

}  // namespace karvo
