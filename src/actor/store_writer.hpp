#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/store/store.hpp"
#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/async/mailbox.hpp"

namespace karvo {

// Whether the save holding a change committed: nothing, or the store's error text.
using SaveResult = std::expected<void, std::string>;
// Told once, on the writer's thread, how the save holding a change ended. Dropped uncalled
// only when the writer has stopped.
using SaveWaiter = std::move_only_function<void(const SaveResult&)>;

// One snapshot of the world waiting to be written; `taken_at` decides each observation's
// stored status. The snapshot is shared with readers, never changed, so the writer needs no
// copy of its own. The waiters of a snapshot replaced unwritten move to the newer one, which
// holds their changes too.
struct SaveJob {
    std::shared_ptr<const WorldSnapshot> snapshot;
    core::Timestamp taken_at;
    std::vector<SaveWaiter> waiters;
};

// Where the writer reports a failed save (one line, with its line feed).
using LineSink = std::function<void(std::string_view)>;

// The thread "karvo-store", sole user of the world store once started. It writes the newest
// queued copy; a copy not yet written when a newer one arrives is dropped unwritten.
class StoreWriter {
  public:
    static std::expected<StoreWriter, std::error_code> start(core::Store store, LineSink errors);

    // Hands a copy over without waiting for the thread.
    void queue(SaveJob job);

    // Takes back the news of a save that failed since the last call: its content reaches the
    // database only if it is queued again.
    bool take_failure() { return failed_->exchange(false); }

  private:
    StoreWriter(MailboxThread<SaveJob> thread, std::shared_ptr<std::atomic<bool>> failed)
        : failed_(std::move(failed)), thread_(std::move(thread)) {}

    std::shared_ptr<std::atomic<bool>> failed_;
    MailboxThread<SaveJob> thread_;  // last: stopped (pending copy written) before the rest goes
};

}  // namespace karvo
