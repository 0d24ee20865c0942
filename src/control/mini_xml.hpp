#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvo {

// One element found by the scanner; both texts are slices of the scanned document.
struct XmlElement {
    std::string_view attributes;  // after the tag name, trimmed, trailing "/" removed
    std::string_view inner;       // raw text up to the first matching end tag
};

// A substring scanner, not a parser: no tree, no DTD, no entity expansion. Finds the elements
// whose local name, lower-cased, is `wanted`, at any depth, in document order.
std::vector<XmlElement> mini_xml_parse(std::string_view document, std::string_view wanted);

// The first match's inner text, trimmed and unescaped.
std::optional<std::string> xml_element_text(std::string_view document, std::string_view wanted);

// "&", "<", ">" and '"' as entities; the apostrophe stays.
std::string xml_escape(std::string_view text);

// The five predefined entities, each replaced over the whole text in turn; numeric references
// stay as they are.
std::string xml_unescape(std::string_view text);

// The local name of a tag name: after the last ":", ASCII-lower-cased.
std::string xml_local_name(std::string_view name);

}  // namespace karvo
