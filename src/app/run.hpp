#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace karvo {

// The start-up body: the version flag, the options, the hand-off to a newer installed version,
// then `start_up`. `args` are the process arguments, program name first.
boost::asio::awaitable<int> run(std::vector<std::string> args);

}  // namespace karvo
