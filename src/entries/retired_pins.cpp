#include "src/entries/retired_pins.hpp"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <mutex>

#include "src/entries/manual_pins.hpp"
#include "src/startpage/pin_rows.hpp"
#include "src/startpage/pin_upkeep.hpp"
#include "src/stores/app_state.hpp"
#include "src/stores/write_when_free.hpp"

namespace karvo {

boost::asio::thread_pool& blocking_pool() {
    static boost::asio::thread_pool pool(2);
    return pool;
}

PinUpkeepStores pin_upkeep_stores(const AppState& state) {
    return PinUpkeepStores{state.launchpad_db, state.manual_pins_db, state.start_page_tx};
}

void prune_retired_pins(const PinUpkeepStores& stores) {
    std::scoped_lock launchpad(stores.launchpad->lock);
    auto pins = load_pins(stores.launchpad->connection);
    if (!pins) return;
    const std::size_t before = pins->size();
    std::vector<PinRecord> kept;
    {
        std::scoped_lock manual(stores.manual_pins->lock);
        kept = drop_retired_manual_pins(stores.manual_pins->connection, std::move(*pins));
    }
    if (kept.size() == before) return;
    save_pins_and_notify(stores.notices, stores.launchpad->connection, kept);
}

void retire_manual_pin(const PinUpkeepStores& stores, const std::string& pin) {
    // Entries are withdrawn at a first start beside the first save of the world, which holds
    // the database's write lock for a second or more at 10,000 devices; every state answer
    // reads the manual pins, so their lock is not held while the save goes on.
    auto retired = write_when_free_blocking(
        *stores.manual_pins,
        [&](core::sqlite::Connection& db) { return retire_manual_pin_row(db, pin); },
        kAppStoreBusyTimeoutMs);
    if (!retired) std::fprintf(stderr, "retire pin: %s\n", retired.error().c_str());
    prune_retired_pins(stores);
}

void start_pin_retirement(const AppState& state, std::string pin) {
    boost::asio::post(blocking_pool(), [stores = pin_upkeep_stores(state), pin = std::move(pin)] {
        retire_manual_pin(stores, pin);
    });
}

}  // namespace karvo
