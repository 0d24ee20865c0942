/*
 * Turns service-type text into the catalog's forms: the exact lookup form, the DNS-SD normal form,
 * the bare name that serves as a default scheme, a scheme's fallback type, the provider family and
 * the probe kind of a learned type. normalize_catalog_type uses bare_service_name for its final
 * character check, and scheme_service_type reuses lookup_form.
 */
#include "core/catalog/catalog_type.hpp"

#include <fmt/core.h>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {
namespace {

// Counted on the trimmed, lower-cased text before '_' and '._tcp' are added, so a result can reach
// 70 bytes (64 + 1 + 5).
constexpr std::size_t kMaxTypeBytes = 64;

std::string_view trim_dots(std::string_view text) {
    while (text.starts_with('.')) text.remove_prefix(1);
    while (text.ends_with('.')) text.remove_suffix(1);
    return text;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string lookup_form(std::string_view text) {
    return ascii_lowercase(trim_white_space(text));
}

std::optional<std::string> normalize_catalog_type(std::string_view text) {
    const std::string_view trimmed = trim_dots(trim_white_space(text));
    if (trimmed.empty()) return std::nullopt;
    std::string type = ascii_lowercase(trimmed);
    // The bound holds for what the client wrote, before the prefix and suffix are added.
    if (type.size() > kMaxTypeBytes) return std::nullopt;
    if (!type.starts_with('_')) type.insert(0, 1, '_');
    if (!type.ends_with("._tcp") && !type.ends_with("._udp")) {
        // Text with a dot but no transport suffix, such as "_ipp._sctp", is rejected rather than
        // given '._tcp'.
        if (type.find('.') != std::string::npos) return std::nullopt;
        type += "._tcp";
    }
    const std::string bare = bare_service_name(type);
    // Text made only of underscores is rejected here: "__" becomes "__._tcp", whose bare name is
    // empty.
    if (bare.empty()) return std::nullopt;
    for (char c : bare) {
        if (!is_name_char(c)) return std::nullopt;
    }
    return type;
}

// The loops strip repeated parts, so "__x._udp._tcp" gives "x". The tcp loop runs before the udp
// loop, so "x._tcp._udp" keeps "x._tcp".
std::string bare_service_name(std::string_view service_type) {
    std::string_view name = service_type;
    while (name.starts_with('_')) name.remove_prefix(1);
    while (name.ends_with("._tcp")) name.remove_suffix(5);
    while (name.ends_with("._udp")) name.remove_suffix(5);
    return std::string(name);
}

std::string scheme_service_type(std::string_view scheme) {
    return fmt::format("_{}._tcp", lookup_form(scheme));
}

std::string_view provider_family_of(std::string_view service_type) {
    // Both tests are case-sensitive, and any text containing "upnp" counts, so "_upnp._tcp" is
    // placed in the upnp family too.
    if (service_type.starts_with("urn:") || service_type.find("upnp") != std::string_view::npos) {
        return "upnp";
    }
    return "dns-sd";
}

std::string_view probe_kind_for(std::string_view service_type, std::string_view scheme) {
    // The type is trimmed and lower-cased here because it may be raw endpoint text. The scheme is
    // compared exactly, so "SSH" falls through to "tcp".
    if (ascii_lowercase(trim_dots(trim_white_space(service_type))).ends_with("._udp")) {
        return "none";
    }
    if (scheme == "ssh" || scheme == "sftp") return "ssh";
    if (scheme == "vnc") return "rfb";
    if (scheme == "https" || scheme == "ipps" || scheme == "webdavs") return "tls";
    if (scheme == "http") return "http";
    return "tcp";
}

}  // namespace karvo::core
