#pragma once

// The DNS wire format as mDNS uses it: a pure reader of one datagram (names decompressed into
// presentation form) and a writer of queries.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/ip_addr.hpp"

namespace karvo {

enum class DnsType : std::uint16_t { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33 };

namespace dns {
struct Ptr {
    std::string target;
    friend bool operator==(const Ptr&, const Ptr&) = default;
};
struct Srv {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    std::string target;
    friend bool operator==(const Srv&, const Srv&) = default;
};
// The character-strings of a TXT record, raw bytes each.
struct Txt {
    std::vector<std::string> strings;
    friend bool operator==(const Txt&, const Txt&) = default;
};
struct A {
    core::Ipv4Bytes address{};
    friend bool operator==(const A&, const A&) = default;
};
struct Aaaa {
    core::Ipv6Bytes address{};
    friend bool operator==(const Aaaa&, const Aaaa&) = default;
};
struct Other {
    std::uint16_t type = 0;
    friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace dns

using DnsData = std::variant<dns::Ptr, dns::Srv, dns::Txt, dns::A, dns::Aaaa, dns::Other>;

struct DnsRecord {
    std::string name;  // presentation form with a trailing "."
    std::uint32_t ttl = 0;
    DnsData data;
    friend bool operator==(const DnsRecord&, const DnsRecord&) = default;
};

struct DnsMessage {
    bool response = false;
    std::vector<std::pair<std::string, std::uint16_t>> questions;  // name, type
    std::vector<DnsRecord> records;  // answers, authority and additional records in order
};

// Refuses truncated data, compression loops, pointers out of range and names over 255 bytes.
std::expected<DnsMessage, std::string> parse_dns_message(std::span<const std::uint8_t> bytes);

// A query (id 0, no flags) asking each (name, type); names in presentation form. Nothing when a
// name does not encode (an empty or over-long label).
std::optional<std::vector<std::uint8_t>> build_dns_query(
    const std::vector<std::pair<std::string, DnsType>>& questions);

// Labels of a presentation-form name, escapes undone; nothing when a label is empty or too long.
std::optional<std::vector<std::string>> dns_name_labels(std::string_view name);

// The presentation form of raw labels: ".", " " and "\" escaped by a backslash, "." after each.
std::string dns_presentation_name(const std::vector<std::string>& labels);

}  // namespace karvo
