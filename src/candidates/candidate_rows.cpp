#include "src/candidates/candidate_rows.hpp"

namespace karvo {

std::expected<std::vector<CandidateRow>, std::string> list_candidates(
    core::sqlite::Connection& connection) {
    auto stmt = connection.prepare(
        "SELECT status, accepted_observation_id FROM candidates WHERE status != 'gone' "
        "ORDER BY address, port, scheme");
    if (!stmt) return std::unexpected(std::move(stmt.error().message));
    std::vector<CandidateRow> rows;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(std::move(more.error().message));
        if (!*more) break;
        auto status = stmt->text(0);
        if (!status) return std::unexpected(std::move(status.error().message));
        auto accepted = stmt->optional_text(1);
        if (!accepted) return std::unexpected(std::move(accepted.error().message));
        rows.push_back({std::move(*status), std::move(*accepted)});
    }
    return rows;
}

}  // namespace karvo
