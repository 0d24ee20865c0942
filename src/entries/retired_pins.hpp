#pragma once

// The start page's upkeep after manual entries are deleted: their pins retire, and start-page
// pins that point at a retired entry go.

#include <boost/asio/thread_pool.hpp>
#include <string>

#include "src/actor/world_messages.hpp"
#include "src/async/broadcast.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

struct AppState;

// The process's pool for work that blocks on a database, away from the request threads.
boost::asio::thread_pool& blocking_pool();

// The handles the upkeep uses; no pool or actor, so a blocking task may hold them last.
struct PinUpkeepStores {
    SharedConnection launchpad;
    SharedConnection manual_pins;
    BroadcastSender<StartPageNotice> notices;
};
PinUpkeepStores pin_upkeep_stores(const AppState& state);

// Drops the start-page pins of retired manual pins and announces "pins" when any went. Holds
// the launchpad lock throughout and the manual pins lock inside it, for the filter only.
void prune_retired_pins(const PinUpkeepStores& stores);

// Retires the pin ("retire pin: …" on failure), then prunes whatever the update gave.
void retire_manual_pin(const PinUpkeepStores& stores, const std::string& pin);

// Runs retire_manual_pin on the pool for blocking work; nothing waits for it.
void start_pin_retirement(const AppState& state, std::string pin);

}  // namespace karvo
