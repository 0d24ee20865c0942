#include "src/api/views/answer_inputs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

#include "src/candidates/candidates_state.hpp"
#include "src/control/control_shared.hpp"

namespace karvo {
namespace {

// Each failed read gets a mark of its own, so that it never matches a kept answer.
StoreMark unreadable_mark() {
    // Counts down from -1, so each failed read gets a distinct negative own_changes. Counts from
    // sqlite3_total_changes64 are never negative, so a failure mark never equals a successful mark
    // or an earlier failure.
    static std::atomic<std::int64_t> next{-1};
    return StoreMark{next.fetch_sub(1), -1};
}

StoreMark read_mark(core::sqlite::Connection& connection) {
    auto stmt = connection.prepare("PRAGMA data_version");
    if (!stmt) return unreadable_mark();
    auto row = stmt->step();
    if (!row || !*row) return unreadable_mark();
    auto version = stmt->integer(0);
    if (!version) return unreadable_mark();
    return StoreMark{static_cast<std::int64_t>(sqlite3_total_changes64(connection.handle())),
                     *version};
}

}  // namespace

StoreMark store_mark(LockedConnection& store) {
    std::scoped_lock lock(store.lock);
    return read_mark(store.connection);
}

AnswerInputs read_answer_inputs(const AppState& state,
                                std::shared_ptr<const WorldSnapshot> snapshot,
                                std::vector<core::RouteRow> routes) {
    AnswerInputs inputs{std::move(snapshot), std::move(routes), {}, 0};
    for (const SharedConnection* store :
         {&state.catalog_db, &state.names_db, &state.icons_db, &state.bookmarks_db}) {
        // An absent connection adds a zero mark, so each store keeps its position in `stores` and
        // marks of the same store are compared.
        inputs.stores.push_back(*store ? store_mark(**store) : StoreMark{});
    }
    if (state.candidates_state) {
        std::scoped_lock lock(state.candidates_state->lock);
        inputs.stores.push_back(read_mark(state.candidates_state->connection));
    }
    if (state.control_state && state.control_state->control_db) {
        inputs.stores.push_back(store_mark(*state.control_state->control_db));
    }
    if (state.reach_store) inputs.reach = state.reach_store->generation.load();
    return inputs;
}

std::optional<core::Timestamp> next_expiry(const core::World& world,
                                           const core::Timestamp& built_at) {
    std::optional<core::Timestamp> first;
    auto consider = [&](const core::Timestamp& at) {
        // Only times strictly after built_at count, and the earliest wins; with none, the answer
        // has no time limit.
        if (built_at < at && (!first || at < *first)) first = at;
    };
    for (const auto& [id, observation] : world.observations) {
        if (observation.expires_at) consider(*observation.expires_at);
    }
    // Locators carry their own expiry (copied from the observation that backs them).
    for (const auto& [id, entity] : world.entities) {
        for (const core::Locator& locator : entity.locators) consider(locator.expires_at);
    }
    return first;
}

}  // namespace karvo
