#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdio>
#include <utility>

#include "src/http/http_message.hpp"
#include "src/http/json_reply.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// Runs a start-page route's file and archive work on the blocking pool, so that an import
// never holds an I/O thread; `job` builds the whole answer there. A job that cannot run
// answers 500 {"error": "内部错误"} and says why on standard error.
template <class Job>
boost::asio::awaitable<Response> answer_off_io_threads(AppState state, Job job) {
    auto answered = co_await state.blocking_pool->run(std::move(job));
    if (answered) co_return std::move(*answered);
    std::fprintf(stderr, "start page: %s\n", answered.error().c_str());
    co_return json_reply(500, JsonValue{{"error", "内部错误"}});
}

}  // namespace karvo
