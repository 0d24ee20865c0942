#include "src/actor/store_writer.hpp"

#include <utility>

namespace karvo {

std::expected<StoreWriter, std::error_code> StoreWriter::start(core::Store store, LineSink errors) {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto thread = MailboxThread<SaveJob>::start(
        "karvo-store",
        [store = std::move(store), errors = std::move(errors), failed](SaveJob job) mutable {
            auto saved = store.save_snapshot(job.world, job.usage, job.taken_at);
            if (!saved) {
                failed->store(true);
                errors("save world: " + saved.error().text() + "\n");
            }
        });
    if (!thread) return std::unexpected(thread.error());
    return StoreWriter(std::move(*thread), std::move(failed));
}

}  // namespace karvo
