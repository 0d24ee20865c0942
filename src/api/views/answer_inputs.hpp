#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/facts/route_table.hpp"
#include "core/world/world.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// Where one database connection stood: the rows it changed itself since it was opened, and the
// counter that moves when another connection (or process) commits to the same file.
struct StoreMark {
    std::int64_t own_changes = 0;
    std::int64_t data_version = 0;
    friend bool operator==(const StoreMark&, const StoreMark&) = default;
};

// Everything a read answer is built from besides the clock: the published world it read, the
// routes, each store it reads, and the reachability records. Two equal inputs at times within
// the same window give the same bytes.
struct AnswerInputs {
    std::shared_ptr<const WorldSnapshot> snapshot;  // compared by identity; held, so never reused
    std::vector<core::RouteRow> routes;
    std::vector<StoreMark> stores;
    std::uint64_t reach = 0;

    friend bool operator==(const AnswerInputs& a, const AnswerInputs& b) {
        return a.snapshot == b.snapshot && a.routes == b.routes && a.stores == b.stores &&
               a.reach == b.reach;
    }
};

// The mark of one connection, read under its lock; a failed read gives a mark no other equals.
StoreMark store_mark(LockedConnection& store);

// The inputs of the capability list and of the state answer: the snapshot, the routes, the
// catalog, names, icons, bookmarks, candidate and control stores, and the reachability records.
AnswerInputs read_answer_inputs(const AppState& state,
                                std::shared_ptr<const WorldSnapshot> snapshot,
                                std::vector<core::RouteRow> routes);

// The first moment after `built_at` at which an observation of the world stops being live;
// none when no live observation expires. An answer built at `built_at` holds until then: what
// it reads of the clock is only whether observations (and the locators and neighbour rows they
// back) are live.
std::optional<core::Timestamp> next_expiry(const core::World& world,
                                           const core::Timestamp& built_at);

}  // namespace karvo
