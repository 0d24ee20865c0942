#pragma once

#include <vector>

#include "src/stores/app_connection.hpp"
#include "src/stores/control_clients.hpp"

namespace karvo {

// The device-control state shared by the handlers. The control subsystem adds its tables,
// each behind its own lock.
struct ControlShared {
    std::vector<ClientNetwork> client_networks;  // fixed after start-up, read without a lock
    SharedConnection control_db;                 // control_blocks
};

}  // namespace karvo
