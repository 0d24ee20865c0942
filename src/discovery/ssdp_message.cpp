/*
 * Turns a raw SSDP datagram into its kind and a header map, and reads the header values discovery
 * uses: the max-age lifetime, the UDN inside a USN and the literal IP host of a LOCATION. The
 * three readers take header strings independently of one another and fall back to a default or
 * none instead of failing.
 */
#include "src/discovery/ssdp_message.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

constexpr std::uint64_t kDefaultMaxAge = 1800;

// An optional '+', then digits only; the check before each step refuses a value past UINT64_MAX
// instead of letting it wrap.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

std::optional<SsdpMessage> parse_ssdp_message(std::string_view datagram) {
    if (!core::is_valid_utf8(datagram)) return std::nullopt;
    std::string_view rest = datagram;
    // Splits on '\n' alone; a CRLF line keeps its '\r', which the trimming applied to each line
    // then removes.
    const auto next_line = [&rest] {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        return line;
    };
    // Compared upper-cased, so "notify * http/1.1" still counts; requests such as M-SEARCH reach
    // the last branch.
    const std::string first = ascii_upper(core::trim_white_space(next_line()));
    SsdpMessage message;
    if (first.starts_with("HTTP/1.1")) {
        message.kind = SsdpMessage::Kind::Response;
    } else if (first.starts_with("NOTIFY")) {
        message.kind = SsdpMessage::Kind::Notify;
    } else {
        return std::nullopt;
    }
    while (!rest.empty()) {
        const std::string_view line = core::trim_white_space(next_line());
        // A blank line ends the headers, and nothing after it is read; a line without a colon is
        // skipped rather than ending the parse.
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        message.headers.insert_or_assign(
            core::ascii_lowercase(core::trim_white_space(line.substr(0, colon))),
            std::string(core::trim_white_space(line.substr(colon + 1))));
    }
    return message;
}

std::uint64_t ssdp_max_age(const std::optional<std::string>& cache_control) {
    if (!cache_control) return kDefaultMaxAge;
    const std::string value = core::ascii_lowercase(*cache_control);
    const auto at = value.find("max-age=");
    if (at == std::string::npos) return kDefaultMaxAge;
    // The whole rest must read as a number: max-age="900" gives 900, while any other text after
    // the digits gives 1800.
    std::string_view number = core::trim_white_space(std::string_view(value).substr(at + 8));
    while (number.starts_with('"')) number.remove_prefix(1);
    while (number.ends_with('"')) number.remove_suffix(1);
    return parse_u64(number).value_or(kDefaultMaxAge);
}

std::optional<std::string> ssdp_udn(std::string_view usn) {
    usn = core::trim_white_space(usn);
    if (!usn.starts_with("uuid:")) return std::nullopt;
    usn.remove_prefix(5);
    // The UDN ends at the first "::", so "uuid:abc::upnp:rootdevice" gives "abc"; a "UUID:" prefix
    // in another letter case gives none.
    const std::string_view udn = core::trim_white_space(usn.substr(0, usn.find("::")));
    if (udn.empty()) return std::nullopt;
    return std::string(udn);
}

std::optional<core::IpAddr> ssdp_location_address(std::string_view location) {
    if (location.starts_with("http://")) {
        location.remove_prefix(7);
    } else if (location.starts_with("https://")) {
        location.remove_prefix(8);
    } else {
        return std::nullopt;
    }
    const std::string_view authority = location.substr(0, location.find('/'));
    const auto colon = authority.rfind(':');
    const std::string_view host =
        colon == std::string_view::npos ? authority : authority.substr(0, colon);
    return core::parse_ip_addr(host);
}

}  // namespace karvo
