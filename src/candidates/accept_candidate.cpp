/*
 * Accepts a discovered candidate. It parses the optional body, takes the per-id gate, reads the
 * row, creates a manual entry through deps.create_entry and marks the row accepted with the new
 * observation id. The Pass lives until the coroutine ends, so the status check, the entry creation
 * and the status write run one after another for a given id. The candidates lock is held only
 * around each database call, never across a co_await.
 */
#include <mutex>

#include "src/candidates/candidate_errors.hpp"
#include "src/candidates/candidate_routes.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {
namespace {

struct AcceptBody {
    std::optional<std::string> name;
    std::optional<std::string> kind;
};

// Empty, or an object with at most "name" and "kind", each a text or null.
std::optional<AcceptBody> read_accept_body(std::string_view body) {
    // An empty body leaves both fields empty, so the candidate's own title and scheme-derived kind
    // are used. An unknown key, or a value that is neither text nor null, rejects the whole body.
    AcceptBody out;
    if (body.empty()) return out;
    const JsonValue doc = JsonValue::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    for (const auto& [key, value] : doc.items()) {
        std::optional<std::string>* field = key == "name"   ? &out.name
                                            : key == "kind" ? &out.kind
                                                            : nullptr;
        if (!field) return std::nullopt;
        // A null value leaves the field empty, which is the same as leaving the key out.
        if (value.is_string())
            *field = value.get<std::string>();
        else if (!value.is_null())
            return std::nullopt;
    }
    return out;
}

Response already_accepted() {
    return candidate_error(409, "accepted", "这个候选已经添加过");
}

}  // namespace

boost::asio::awaitable<Response> accept_candidate(CandidateRouteDeps deps, std::int64_t id,
                                                  std::string body) {
    const auto input = read_accept_body(body);
    if (!input) co_return candidate_error(400, "bad_request", "请求不是合法的 JSON");

    // Two accepts of one candidate would make two entries: the second waits here and then
    // sees the first one's outcome in the row.
    auto pass = co_await AcceptGates::enter(deps.accept_gates, id);
    if (!pass) co_return candidate_internal_error("accept cancelled");

    std::expected<std::optional<Candidate>, std::string> row;
    {
        std::scoped_lock lock(deps.candidates->lock);
        row = get_candidate(deps.candidates->connection, id);
    }
    if (!row) co_return candidate_internal_error(row.error());
    if (!*row) co_return candidate_missing();
    const Candidate& candidate = **row;
    // This is the check that makes the second of two queued accepts answer 409.
    if (candidate.status == "accepted") co_return already_accepted();

    CandidateEntryInput entry{
        .url = candidate_url(candidate),
        .name = input->name ? input->name : candidate.title,
        .kind = input->kind ? *input->kind : std::string(candidate_entry_kind(candidate.scheme)),
    };
    auto saved = co_await deps.create_entry(std::move(entry));
    // The creator's own error Response is returned as it is, and the row keeps its old status.
    if (!saved) co_return std::move(saved.error());

    std::expected<bool, std::string> changed;
    {
        std::scoped_lock lock(deps.candidates->lock);
        changed = set_candidate_status(deps.candidates->connection, id, "accepted",
                                       saved->observation_id);
    }
    // Only a database error changes the answer; the boolean result is not looked at.
    if (!changed) co_return candidate_internal_error(changed.error());
    co_return json_reply(200, saved_entry_json(*saved));
}

}  // namespace karvo
