/*
 * Accepts a host only in one canonical spelling. Brackets are stripped only for the IP attempts,
 * and for those only strict dotted decimal and the URL IPv6 parser count. Any other text must come
 * back from parse_host as a domain that passes the DNS name rules after lower-casing.
 */
#include "core/url/normalize_host.hpp"

#include <variant>

#include "core/base/unicode.hpp"
#include "core/base/ascii.hpp"
#include "core/url/host.hpp"
#include "core/url/ip_address.hpp"

namespace karvo::core {
namespace {

bool is_label_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// DNS name rules: at most 253 bytes, two or more labels of 1..63 letters, digits and inner
// hyphens, and a last label that is not all digits.
bool is_dns_name(std::string_view name) {
    if (name.size() > 253) return false;
    int labels = 0;
    bool last_all_digits = false;
    for (;;) {
        const auto dot = name.find('.');
        const auto label = name.substr(0, dot);
        if (label.empty() || label.size() > 63) return false;
        if (label.front() == '-' || label.back() == '-') return false;
        last_all_digits = true;
        for (char c : label) {
            if (!is_label_byte(c)) return false;
            last_all_digits = last_all_digits && c >= '0' && c <= '9';
        }
        ++labels;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    // Single labels such as "localhost" fail here, and so do names whose last label is all digits,
    // such as "a.123" or "127.1".
    return labels >= 2 && !last_all_digits;
}

}  // namespace

std::optional<std::string> normalize_host(std::string_view text) {
    const auto trimmed = core::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;

    auto candidate = trimmed;
    if (candidate.size() >= 2 && candidate.front() == '[' && candidate.back() == ']') {
        candidate = candidate.substr(1, candidate.size() - 2);
    }
    if (auto v4 = parse_ipv4_strict(candidate)) return ipv4_text(*v4);
    if (auto v6 = parse_url_ipv6(candidate)) return ipv6_rfc5952_text(*v6);

    auto name = trimmed;
    // One trailing dot is dropped, but "." and "a.." fail.
    if (name.back() == '.') {
        name.remove_suffix(1);
        if (name.empty() || name.back() == '.') return std::nullopt;
    }
    // Ports, paths and user info are refused before parse_host sees them.
    if (name.find_first_of(" /:@") != std::string_view::npos) return std::nullopt;

    auto host = parse_host(name, false);
    if (!host) return std::nullopt;
    auto* domain = std::get_if<DomainHost>(&*host);
    if (domain == nullptr) return std::nullopt;
    std::string result = std::move(domain->name);
    // is_label_byte admits only lower-case letters, so the check below needs this.
    ascii::lowercase(result);
    if (!is_dns_name(result)) return std::nullopt;
    return result;
}

}  // namespace karvo::core
