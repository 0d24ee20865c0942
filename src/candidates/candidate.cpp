/*
 * Converts between stored candidate rows, JSON and URLs. RowReader walks the columns strictly in
 * position order and keeps the first error. candidate_from_row fills a Candidate through it and
 * then range-checks the port. candidate_json and candidate_url build the outward forms from a
 * filled Candidate.
 */
#include "src/candidates/candidate.hpp"

#include <fmt/format.h>

namespace karvo {
namespace {

// Reads the columns one after another, keeping the first error.
class RowReader {
  public:
    // Each read moves on by one column. After the first failure, later reads leave both their
    // outputs and the column position untouched.
    explicit RowReader(const core::sqlite::Statement& row) : row_(row) {}

    void text(std::string& out) {
        if (!error_) {
            if (auto v = row_.text(next_++))
                out = std::move(*v);
            else
                error_ = std::move(v.error());
        }
    }
    void optional_text(std::optional<std::string>& out) {
        if (!error_) {
            if (auto v = row_.optional_text(next_++))
                out = std::move(*v);
            else
                error_ = std::move(v.error());
        }
    }
    void integer(std::int64_t& out) {
        if (!error_) {
            if (auto v = row_.integer(next_++))
                out = *v;
            else
                error_ = std::move(v.error());
        }
    }
    std::optional<core::sqlite::Error>& error() { return error_; }

  private:
    const core::sqlite::Statement& row_;
    int next_ = 0;
    std::optional<core::sqlite::Error> error_;
};

}  // namespace

core::sqlite::Result<Candidate> candidate_from_row(const core::sqlite::Statement& row) {
    Candidate c;
    RowReader read(row);
    // The port is read as a 64-bit integer so it can be range-checked before narrowing. Example:
    // 70000 is rejected instead of becoming 4464.
    std::int64_t port = 0;
    read.integer(c.id);
    read.optional_text(c.host_mac);
    read.text(c.address);
    read.integer(port);
    read.text(c.scheme);
    read.text(c.path);
    read.optional_text(c.title);
    read.optional_text(c.server);
    read.text(c.first_seen_at);
    read.text(c.last_seen_at);
    read.text(c.last_checked_at);
    read.integer(c.failure_count);
    read.optional_text(c.last_error);
    read.text(c.status);
    read.optional_text(c.accepted_observation_id);
    // A column read error is reported before the port check.
    if (read.error()) return std::unexpected(std::move(*read.error()));
    if (port < 0 || port > 65535) {
        return std::unexpected(core::sqlite::Error{
            SQLITE_MISMATCH, fmt::format("candidate port {} out of range", port)});
    }
    c.port = static_cast<std::uint16_t>(port);
    return c;
}

JsonRecord candidate_json(const Candidate& c) {
    // Empty optionals become JSON null rather than missing keys.
    const auto opt = [](const std::optional<std::string>& v) {
        return v ? JsonRecord(*v) : JsonRecord(nullptr);
    };
    JsonRecord out = JsonRecord::object();
    out["id"] = c.id;
    out["host_mac"] = opt(c.host_mac);
    out["address"] = c.address;
    out["port"] = c.port;
    out["scheme"] = c.scheme;
    out["path"] = c.path;
    out["title"] = opt(c.title);
    out["server"] = opt(c.server);
    out["first_seen_at"] = c.first_seen_at;
    out["last_seen_at"] = c.last_seen_at;
    out["last_checked_at"] = c.last_checked_at;
    out["failure_count"] = c.failure_count;
    out["last_error"] = opt(c.last_error);
    out["status"] = c.status;
    out["accepted_observation_id"] = opt(c.accepted_observation_id);
    return out;
}

std::string candidate_url(const Candidate& c) {
    if (c.scheme == "http" || c.scheme == "https") {
        return fmt::format("{}://{}:{}{}", c.scheme, c.address, c.port, c.path);
    }
    return fmt::format("{}://{}:{}", c.scheme, c.address, c.port);
}

}  // namespace karvo
