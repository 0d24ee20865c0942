/*
 * Lets a handler return an already built answer as its coroutine result.
 */
#include "src/http/handler.hpp"

namespace karvo {

boost::asio::awaitable<Response> answer_now(Response response) {
    co_return response;
}

}  // namespace karvo
