#include "src/actor/store_writer.hpp"

#include <chrono>
#include <iterator>
#include <utility>

#include "src/platform/memory_release.hpp"

namespace karvo {

namespace {

constexpr auto kReleaseSpacing = std::chrono::seconds(5);

}  // namespace

std::expected<StoreWriter, std::error_code> StoreWriter::start(core::Store store, LineSink errors) {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto thread = MailboxThread<SaveJob>::start(
        "karvo-store",
        [store = std::move(store), errors = std::move(errors), failed,
         last_release = std::chrono::steady_clock::time_point{}](SaveJob job) mutable {
            const WorldSnapshot& held = *job.snapshot;
            auto saved = store.save_snapshot(held.world, held.usage, job.taken_at);
            SaveResult result;
            if (!saved) {
                failed->store(true);
                errors("save world: " + saved.error().text() + "\n");
                result = std::unexpected(saved.error().text());
            }
            for (SaveWaiter& waiter : job.waiters) waiter(result);
            // The save's transient rows, and the copy of the world when a newer one has been
            // published meanwhile, are free now. At most once per spacing: a burst of commands
            // saves many times a second, and each release makes the next copy fault its pages
            // in again.
            job.snapshot.reset();
            const auto now = std::chrono::steady_clock::now();
            if (now - last_release >= kReleaseSpacing) {
                release_free_memory();
                last_release = now;
            }
        });
    if (!thread) return std::unexpected(thread.error());
    return StoreWriter(std::move(*thread), std::move(failed));
}

void StoreWriter::queue(SaveJob job) {
    thread_.put(std::move(job), [](SaveJob& replaced, SaveJob& newer) {
        newer.waiters.insert(newer.waiters.begin(),
                             std::make_move_iterator(replaced.waiters.begin()),
                             std::make_move_iterator(replaced.waiters.end()));
        replaced.waiters.clear();
    });
}

}  // namespace karvo
