#include "src/runtime/start_up.hpp"

#include <cstdio>

namespace karvo {

boost::asio::awaitable<int> start_up(StartOptions /*options*/) {
    // The stores and the server come next; until they exist the process ends here.
    std::fputs("karvo: serving is not built yet\n", stderr);
    co_return 0;
}

}  // namespace karvo
