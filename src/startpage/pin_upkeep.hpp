#pragma once

// Keeps the stored pins in step with what they point to, outside the pin routes. Failures are
// written to standard error; callers never learn of them.

#include <vector>

#include "src/actor/world_messages.hpp"
#include "src/async/broadcast.hpp"
#include "src/startpage/pin_rows.hpp"
#include "src/stores/app_connection.hpp"

namespace karvo {

// Stores the list and announces the new pin revision. The caller holds the connection's lock.
void save_pins_and_notify(const BroadcastSender<StartPageNotice>& notices,
                          core::sqlite::Connection& launchpad, const std::vector<PinRecord>& pins);

}  // namespace karvo
