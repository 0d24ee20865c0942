#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvo {

// The address the HTTP service listens on; every IPv4 address, port 3033, unless `--bind` says.
struct ListenAddress {
    boost::asio::ip::address address = boost::asio::ip::address_v4::any();
    std::uint16_t port = 3033;

    friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// What the command line fixes for the life of the process.
struct StartOptions {
    ListenAddress bind;
    std::filesystem::path data_dir;
};

// `args` are the process arguments including the program name, which is never examined.
bool has_version_flag(std::span<const std::string> args);

// The value of option `name` ("--bind" or "--data"): the argument after the bare name whatever it
// is, or the text after "name=" when not empty. The first match decides; none gives nothing.
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view name);

// "a.b.c.d:port" or "[ipv6]:port" with an optional numeric zone ("[fe80::1%2]:80"); nothing else.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// The options of a start-up that goes past the version flag; `--data` absent gives `data_dir()`.
StartOptions read_start_options(std::span<const std::string> args);

}  // namespace karvo
