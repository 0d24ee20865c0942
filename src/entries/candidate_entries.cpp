/*
 * Adapts the candidate-accept route to manual entries: the candidate's url, name and kind become
 * an EntryInput for create_manual_entry. A refusal becomes a reject reply, and the saved
 * observation and capability ids are returned as text together with the revision.
 */
#include "src/entries/candidate_entries.hpp"

#include "core/base/ids.hpp"
#include "src/entries/manual_entries.hpp"

namespace karvo {
namespace {

boost::asio::awaitable<std::expected<SavedEntry, Response>> create_candidate_entry(
    AppState state, CandidateEntryInput candidate) {
    EntryInput input;
    input.url = std::move(candidate.url);
    input.name = std::move(candidate.name);
    input.kind = std::move(candidate.kind);
    auto saved = co_await create_manual_entry(std::move(state), std::move(input));
    if (!saved) co_return std::unexpected(reject_reply(saved.error()));
    SavedEntry entry;
    // Ids appear in the result only when the save produced them.
    if (saved->observation_id) entry.observation_id = core::id_text(*saved->observation_id);
    if (saved->capability_id) entry.capability_id = core::id_text(*saved->capability_id);
    entry.revision = saved->revision;
    co_return entry;
}

}  // namespace

EntryCreator candidate_entry_creator(const AppState& state) {
    return [state](CandidateEntryInput candidate) {
        return create_candidate_entry(state, std::move(candidate));
    };
}

}  // namespace karvo
