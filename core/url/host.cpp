/*
 * Parses and writes URL hosts following the URL standard's host parser. parse_host picks one of
 * three paths: a bracketed IPv6 address, an opaque host for non-special URLs, or a domain. A
 * domain is percent-decoded, mapped to ASCII, and read as IPv4 when it ends in a number.
 * serialize_host writes each Host alternative back as text.
 */
#include "core/url/host.hpp"

#include "core/url/idna.hpp"
#include "core/url/percent_encoding.hpp"

namespace karvo::core {
namespace {

std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        // Any forbidden host code point refuses the whole opaque host before encoding. '%' is not
        // among them, so existing escapes pass through.
        if (is_forbidden_host_code_point(c)) return std::unexpected(UrlError::InvalidHost);
    }
    if (input.empty()) return EmptyHost{};
    return OpaqueHost{percent_encode(input, EncodeSet::C0Control)};
}

}  // namespace

std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" or a missing closing bracket is refused. "[]" passes this test, leaving its
        // empty inside to the IPv6 parser.
        if (input.size() < 2 || input.back() != ']') {
            return std::unexpected(UrlError::InvalidIpv6);
        }
        auto address = parse_url_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return *address;
    }
    // Opaque hosts are handled before the empty test, so an empty non-special host becomes
    // EmptyHost while an empty special host is an error.
    if (is_opaque) return parse_opaque_host(input);
    if (input.empty()) return std::unexpected(UrlError::HostMissing);
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return std::unexpected(ascii.error());
    if (ends_in_a_number(*ascii)) {
        auto address = parse_url_ipv4(*ascii);
        if (!address) return std::unexpected(address.error());
        return *address;
    }
    return DomainHost{std::move(*ascii)};
}

std::string serialize_host(const Host& host) {
    struct Visitor {
        std::string operator()(const DomainHost& h) const { return h.name; }
        std::string operator()(const Ipv4Address& a) const { return ipv4_text(a); }
        std::string operator()(const Ipv6Address& a) const { return "[" + ipv6_text(a) + "]"; }
        std::string operator()(const OpaqueHost& h) const { return h.text; }
        std::string operator()(const EmptyHost&) const { return {}; }
    };
    return std::visit(Visitor{}, host);
}

}  // namespace karvo::core
