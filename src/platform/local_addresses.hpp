#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <filesystem>
#include <string_view>
#include <vector>

namespace karvo {

// This host's IPv4 addresses from <proc_root>/net/fib_trie: ascending, each once, without
// loopback, 0.0.0.0 and multicast. An unreadable file gives an empty list.
std::vector<boost::asio::ip::address_v4> local_ipv4_addrs(
    const std::filesystem::path& proc_root = "/proc");

// The IPv4 list, then the IPv6 addresses of <proc_root>/net/if_inet6 in file order (not
// de-duplicated, ::1 left out). An unreadable IPv6 file gives the IPv4 entries alone.
std::vector<boost::asio::ip::address> local_addrs(const std::filesystem::path& proc_root = "/proc");

// The parsers behind the two, over the files' text.
std::vector<boost::asio::ip::address_v4> parse_fib_trie(std::string_view text);
std::vector<boost::asio::ip::address_v6> parse_if_inet6(std::string_view text);

}  // namespace karvo
