/*
 * Registers the candidate HTTP routes and answers list, dismiss and restore. Listing reads the
 * rows and page signatures under the candidates lock, then builds JSON outside it, adding each
 * row's URL and its host name from the world snapshot. Similar pairs are computed only among
 * candidates whose status is "new". Dismiss and restore run synchronously and are wrapped with
 * answer_now, while accept and compare are coroutines.
 */
#include "src/candidates/candidate_routes.hpp"

#include <mutex>
#include <utility>

#include "src/candidates/candidate_errors.hpp"
#include "src/candidates/candidate_rows.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/http/request_fields.hpp"

namespace karvo {
namespace {

Response record_reply(const JsonRecord& record) {
    Response response;
    response.status = 200;
    response.body = write_json(record);
    response.set_header("content-type", "application/json");
    return response;
}

Response ok_reply() {
    JsonRecord ok = JsonRecord::object();
    ok["ok"] = true;
    return record_reply(ok);
}

// The display name of the lowest-id active entity holding the MAC as an identity key.
JsonRecord host_name(const core::World& world, const std::optional<std::string>& mac) {
    if (!mac) return nullptr;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        for (const core::IdentityKey& key : entity.identity_keys) {
            if (key.key_class == core::KeyClass::Mac && key.value == *mac) {
                return entity.display_name;
            }
        }
    }
    return nullptr;
}

template <class F>
Response with_id(Request& request, F&& answer) {
    auto id = path_param_i64(request, "id");
    if (!id) return std::move(id.error());
    return answer(*id);
}

}  // namespace

JsonValue saved_entry_json(const SavedEntry& saved) {
    JsonValue out = JsonValue::object();
    out["observation_id"] = saved.observation_id ? JsonValue(*saved.observation_id) : nullptr;
    out["capability_id"] = saved.capability_id ? JsonValue(*saved.capability_id) : nullptr;
    out["revision"] = saved.revision;
    return out;
}

std::string_view candidate_entry_kind(std::string_view scheme) {
    // Example: "webdavs" gives "file-access", and an unknown scheme such as "mqtt" gives
    // "application".
    if (scheme == "ssh" || scheme == "sftp") return "remote-shell";
    if (scheme == "vnc" || scheme == "rdp") return "remote-desktop";
    for (std::string_view files : {"smb", "afp", "nfs", "ftp", "webdav", "webdavs"}) {
        if (scheme == files) return "file-access";
    }
    return "application";
}

boost::asio::awaitable<Response> list_candidates_route(CandidateRouteDeps deps) {
    const auto snapshot = co_await current_world_snapshot(*deps.snapshot_slot);
    std::expected<std::vector<Candidate>, std::string> rows;
    // Only the first element of each signature entry is copied, while the lock is held, so the
    // similarity pass runs without the lock.
    std::map<std::int64_t, PageSignature> signatures;
    {
        std::scoped_lock lock(deps.candidates->lock);
        rows = list_candidates(deps.candidates->connection);
        if (rows) {
            for (const auto& [id, entry] : deps.candidates->signatures) {
                signatures.emplace(id, entry.first);
            }
        }
    }
    if (!rows) co_return candidate_internal_error(rows.error());

    std::vector<Candidate> fresh;
    for (const Candidate& c : *rows) {
        // Every row is listed, but only "new" rows take part in the similarity comparison.
        if (c.status == "new") fresh.push_back(c);
    }
    JsonRecord answer = JsonRecord::object();
    answer["candidates"] = JsonRecord::array();
    for (const Candidate& c : *rows) {
        JsonRecord item = candidate_json(c);
        item["url"] = candidate_url(c);
        item["host_name"] = host_name(snapshot->world, c.host_mac);
        answer["candidates"].push_back(std::move(item));
    }
    answer["similar"] = JsonRecord::array();
    for (const SimilarPair& pair : similar_pairs(fresh, signatures)) {
        answer["similar"].push_back(similar_pair_json(pair));
    }
    co_return record_reply(answer);
}

Response dismiss_candidate(CandidatesState& candidates, std::int64_t id) {
    std::expected<bool, std::string> changed;
    {
        std::scoped_lock lock(candidates.lock);
        changed = set_candidate_status(candidates.connection, id, "dismissed", std::nullopt);
    }
    if (!changed) return candidate_internal_error(changed.error());
    // A false result from set_candidate_status is treated as no such row and answers 404.
    return *changed ? ok_reply() : candidate_missing();
}

Response restore_candidate(CandidatesState& candidates, std::int64_t id) {
    // The lock spans both the read and the write, so the status cannot change between the check
    // and the update.
    std::scoped_lock lock(candidates.lock);
    const auto row = get_candidate(candidates.connection, id);
    if (!row) return candidate_internal_error(row.error());
    if (!*row) return candidate_missing();
    // Only a dismissed row can be restored; a row that is "new" or "accepted" gets 409.
    if ((*row)->status != "dismissed") {
        return candidate_error(409, "not_dismissed", "这个候选没有被忽略");
    }
    const auto changed = set_candidate_status(candidates.connection, id, "new", std::nullopt);
    if (!changed) return candidate_internal_error(changed.error());
    return ok_reply();
}

void add_candidate_routes(HandlerMap& handlers, CandidateRouteDeps deps) {
    handlers[{"GET", "/api/candidates"}] = {
        [deps](Request&) { return list_candidates_route(deps); }, false, std::nullopt};
    handlers[{"POST", "/api/candidates/compare"}] = {
        [deps](Request& request) { return compare_candidates(deps, std::move(request.body)); },
        true, std::nullopt};
    handlers[{"POST", "/api/candidates/{id}/accept"}] = {
        [deps](Request& request) -> boost::asio::awaitable<Response> {
            auto id = path_param_i64(request, "id");
            // Both branches return an awaitable: a bad id is answered at once, and a good one goes
            // on to the accept coroutine.
            if (!id) return answer_now(std::move(id.error()));
            return accept_candidate(deps, *id, std::move(request.body));
        },
        true, std::nullopt};
    handlers[{"POST", "/api/candidates/{id}/dismiss"}] = {
        [deps](Request& request) {
            return answer_now(with_id(
                request, [&](std::int64_t id) { return dismiss_candidate(*deps.candidates, id); }));
        },
        false, std::nullopt};
    handlers[{"POST", "/api/candidates/{id}/restore"}] = {
        [deps](Request& request) {
            return answer_now(with_id(
                request, [&](std::int64_t id) { return restore_candidate(*deps.candidates, id); }));
        },
        false, std::nullopt};
}

}  // namespace karvo
