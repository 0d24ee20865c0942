#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/actor/world_snapshot_access.hpp"
#include "src/candidates/accept_gate.hpp"
#include "src/candidates/candidates_state.hpp"
#include "src/fetch/fetch.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"

namespace karvo {

// The manual entry an accepted candidate becomes.
struct CandidateEntryInput {
    std::string url;
    std::optional<std::string> name;
    std::string kind;
    std::string host = "auto";
};

// What a saved manual entry answers.
struct SavedEntry {
    std::optional<std::string> observation_id;  // decimal text
    std::optional<std::string> capability_id;   // decimal text
    std::uint64_t revision = 0;
};
JsonValue saved_entry_json(const SavedEntry& saved);

// Creates the manual entry; a failure is the answer the manual-entry routes give for it.
using EntryCreator =
    std::function<boost::asio::awaitable<std::expected<SavedEntry, Response>>(CandidateEntryInput)>;
// Fetches one candidate page for a comparison.
using PageFetcher = std::function<boost::asio::awaitable<FetchResult>(std::string url)>;

struct CandidateRouteDeps {
    SharedCandidates candidates;
    std::shared_ptr<WorldSnapshotSlot> snapshot_slot;
    PageFetcher fetch_page;
    EntryCreator create_entry;
    std::shared_ptr<AcceptGates> accept_gates = std::make_shared<AcceptGates>();
};

// The kind of an accepted candidate by its scheme.
std::string_view candidate_entry_kind(std::string_view scheme);

boost::asio::awaitable<Response> list_candidates_route(CandidateRouteDeps deps);
boost::asio::awaitable<Response> compare_candidates(CandidateRouteDeps deps, std::string body);
boost::asio::awaitable<Response> accept_candidate(CandidateRouteDeps deps, std::int64_t id,
                                                  std::string body);
Response dismiss_candidate(CandidatesState& candidates, std::int64_t id);
Response restore_candidate(CandidatesState& candidates, std::int64_t id);

void add_candidate_routes(HandlerMap& handlers, CandidateRouteDeps deps);

}  // namespace karvo
