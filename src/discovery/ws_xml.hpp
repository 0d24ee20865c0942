#pragma once

// The WS-Discovery XML reader: a strict small reader with hard limits for SOAP datagrams that
// arrive unasked. It refuses document types and entity declarations and expands only the five
// predefined entities and character references.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace karvo {

struct WsXmlElement {
    std::string name;  // local name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<WsXmlElement> children;
    // Only on "Types": the namespace declarations in scope, outermost first.
    std::vector<std::pair<std::string, std::string>> namespaces;
};

inline constexpr std::size_t kWsMaxDocument = 16384;

std::expected<WsXmlElement, std::string> ws_parse_xml(std::string_view bytes);

std::expected<std::string, std::string> xml_decode_entities(std::string_view text);

}  // namespace karvo
