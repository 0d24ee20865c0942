#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/candidates/candidate.hpp"

namespace karvo {

// The store's operations. The caller holds the candidates lock; errors carry the database's
// text, which is printed and never shown to a client.

// The rows that are not "gone", by address text, port and scheme.
std::expected<std::vector<Candidate>, std::string> list_candidates(
    core::sqlite::Connection& connection);

std::expected<std::optional<Candidate>, std::string> get_candidate(
    core::sqlite::Connection& connection, std::int64_t id);

// The first row matching `condition`, whose ?1..?4 are bound to (MAC or address, scheme,
// port, path), or none.
std::expected<std::optional<Candidate>, std::string> find_candidate(
    core::sqlite::Connection& connection, std::string_view condition, std::string_view key,
    std::string_view scheme, std::uint16_t port, std::string_view path);

// True when exactly one row changed. No observation id keeps the stored one.
std::expected<bool, std::string> set_candidate_status(
    core::sqlite::Connection& connection, std::int64_t id, std::string_view status,
    const std::optional<std::string>& observation_id);

// An (IP address, port) pair; the address in its canonical text form.
struct Endpoint {
    std::string address;  // canonical IP text
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
struct EndpointHash {
    std::size_t operator()(const Endpoint& e) const noexcept;
};
using EndpointSet = std::unordered_set<Endpoint, EndpointHash>;

// The listed "accepted" and "dismissed" rows whose address reads as an IPv4 or IPv6 address.
std::expected<EndpointSet, std::string> decided_endpoints(core::sqlite::Connection& connection);

}  // namespace karvo
