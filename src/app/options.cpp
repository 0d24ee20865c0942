/*
 * Reads command-line options: the version flag, --bind and --data. The listen address is written
 * as "a.b.c.d:port" or "[v6%zone]:port". Options are searched after the program name, and the
 * first occurrence wins.
 */
#include "src/app/options.hpp"

#include <boost/asio/ip/address_v6.hpp>
#include <system_error>

#include "core/store/data_dir.hpp"
#include "src/platform/ipv4_text.hpp"

namespace karvo {

namespace {

// One or more decimal digits whose value fits `limit`; leading zeros are harmless.
std::optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t limit) {
    // Empty text is refused, so "host:" has no port.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value never grows past the limit times ten and cannot
        // overflow. "65536" against 0xffff fails at its last digit.
        if (value > limit) return std::nullopt;
    }
    return value;
}

std::optional<boost::asio::ip::address> parse_bracketed_ipv6(std::string_view inside) {
    // With no '%' the zone is 0. A '%' followed by nothing, or by anything other than digits, is
    // refused.
    std::optional<std::uint64_t> zone = 0;
    const std::size_t percent = inside.find('%');
    if (percent != std::string_view::npos) {
        zone = parse_number(inside.substr(percent + 1), 0xffffffffu);
        inside = inside.substr(0, percent);
    }
    if (!zone || inside.empty()) return std::nullopt;
    boost::system::error_code error;
    boost::asio::ip::address_v6 address =
        boost::asio::ip::make_address_v6(std::string(inside), error);
    if (error) return std::nullopt;
    // Only a numeric zone is taken. An interface name such as "eth0" fails in parse_number.
    address.scope_id(static_cast<boost::asio::ip::scope_id_type>(*zone));
    return boost::asio::ip::address(address);
}

}  // namespace

bool has_version_flag(std::span<const std::string> args) {
    // Starts at 1 to skip the program name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version" || args[i] == "-V") return true;
    }
    return false;
}

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view name) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == name) {
            // A name given as the last argument yields nothing, and the search does not go on.
            // "--bind=" with no value does not match the check below and is skipped.
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
        if (arg.size() > name.size() + 1 && arg.starts_with(name) && arg[name.size()] == '=') {
            return std::string(arg.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    // The last colon is used so that the colons inside a bracketed IPv6 address do not split it.
    // "[fe80::1%2]:8080" gives host "[fe80::1%2]" and port 8080. Unbracketed "::1:80" gives host
    // "::1", which is neither bracketed nor IPv4, and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> port = parse_number(text.substr(colon + 1), 0xffff);
    if (!port) return std::nullopt;
    const std::string_view host = text.substr(0, colon);
    std::optional<boost::asio::ip::address> address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        address = parse_bracketed_ipv6(host.substr(1, host.size() - 2));
    } else if (const auto v4 = parse_dotted_ipv4(host)) {
        address = boost::asio::ip::address(*v4);
    }
    if (!address) return std::nullopt;
    return ListenAddress{*address, static_cast<std::uint16_t>(*port)};
}

StartOptions read_start_options(std::span<const std::string> args) {
    StartOptions options;
    if (const auto bind = option_value(args, "--bind")) {
        // An unparsable --bind falls back to the default listen address, the same as giving none.
        options.bind = parse_listen_address(*bind).value_or(ListenAddress{});
    }
    const std::optional<std::string> data = option_value(args, "--data");
    // Without --data, the directory comes from core::data_dir().
    options.data_dir = data ? std::filesystem::path(*data) : core::data_dir();
    return options;
}

}  // namespace karvo
