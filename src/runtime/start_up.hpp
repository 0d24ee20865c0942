#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/runtime/options.hpp"

namespace karvo {

// Everything after the hand-off check: the stores, the shared state, the tasks and serving.
// Returns the exit status for a start-up that ends without a fatal failure.
boost::asio::awaitable<int> start_up(StartOptions options);

}  // namespace karvo
