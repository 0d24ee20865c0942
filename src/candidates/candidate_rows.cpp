#include "src/candidates/candidate_rows.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <functional>

#include "core/base/ip_addr.hpp"

namespace karvo {
namespace {

// Every row the statement yields, mapped; one unmappable row fails the whole query.
std::expected<std::vector<Candidate>, std::string> collect(core::sqlite::Statement& stmt,
                                                           bool first_only) {
    std::vector<Candidate> rows;
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::unexpected(std::move(more.error().message));
        if (!*more) break;
        auto row = candidate_from_row(stmt);
        if (!row) return std::unexpected(std::move(row.error().message));
        rows.push_back(std::move(*row));
        if (first_only) break;
    }
    return rows;
}

std::expected<std::optional<Candidate>, std::string> first_of(
    std::expected<std::vector<Candidate>, std::string> rows) {
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

}  // namespace

std::expected<std::vector<Candidate>, std::string> list_candidates(
    core::sqlite::Connection& connection) {
    auto stmt = connection.prepare(fmt::format(
        "SELECT {} FROM candidates WHERE status != 'gone' ORDER BY address, port, scheme",
        kCandidateColumns));
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    return collect(*stmt, false);
}

std::expected<std::optional<Candidate>, std::string> get_candidate(
    core::sqlite::Connection& connection, std::int64_t id) {
    auto stmt = connection.prepare(
        fmt::format("SELECT {} FROM candidates WHERE {}", kCandidateColumns, "id = ?1"));
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    if (auto bound = stmt->bind(1, id); !bound) return std::unexpected(bound.error().message);
    return first_of(collect(*stmt, true));
}

std::expected<std::optional<Candidate>, std::string> find_candidate(
    core::sqlite::Connection& connection, std::string_view condition, std::string_view key,
    std::string_view scheme, std::uint16_t port, std::string_view path) {
    auto stmt = connection.prepare(
        fmt::format("SELECT {} FROM candidates WHERE {}", kCandidateColumns, condition));
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    if (auto bound = stmt->bind_all(key, scheme, port, path); !bound) {
        return std::unexpected(bound.error().message);
    }
    return first_of(collect(*stmt, true));
}

std::expected<bool, std::string> set_candidate_status(
    core::sqlite::Connection& connection, std::int64_t id, std::string_view status,
    const std::optional<std::string>& observation_id) {
    auto done = connection.execute(
        "UPDATE candidates SET status = ?2, accepted_observation_id = "
        "COALESCE(?3, accepted_observation_id) WHERE id = ?1",
        id, status, observation_id);
    if (!done) return std::unexpected(std::move(done.error().message));
    return sqlite3_changes(connection.handle()) == 1;
}

std::size_t EndpointHash::operator()(const Endpoint& e) const noexcept {
    return std::hash<std::string>{}(e.address) * 31 + e.port;
}

std::expected<EndpointSet, std::string> decided_endpoints(core::sqlite::Connection& connection) {
    auto rows = list_candidates(connection);
    if (!rows) return std::unexpected(std::move(rows.error()));
    EndpointSet out;
    for (const Candidate& c : *rows) {
        if (c.status != "accepted" && c.status != "dismissed") continue;
        const auto addr = core::parse_ip_addr(c.address);
        if (!addr) continue;
        out.insert(Endpoint{core::ip_text(*addr), c.port});
    }
    return out;
}

}  // namespace karvo
