/*
 * Runs one io_context on a pool of worker threads. Each worker re-enters run after a handler
 * throws. Teardown drops the work guard, stops the context and joins the workers. block_on spawns
 * a coroutine onto the context and waits for its future.
 */
#include "src/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <exception>
#include <future>

#include "src/async/thread_name.hpp"

namespace karvo {

namespace {

// A handler that throws must not take the process down with it: report it and keep serving.
void work(boost::asio::io_context& context) {
    for (;;) {
        try {
            // run returns only when the context has stopped; a throwing handler unwinds out of it,
            // is reported, and the loop enters run again.
            context.run();
            return;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "task failed: %s\n", error.what());
        } catch (...) {
            std::fputs("task failed\n", stderr);
        }
    }
}

}  // namespace

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::build(unsigned threads,
                                                                   std::string name) {
    // hardware_concurrency may report 0, so the floor keeps at least one worker.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    try {
        auto runtime = std::make_unique<Runtime>(Key{});
        runtime->workers_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            // The context pointer stays valid because the runtime is on the heap and joins its
            // workers before its members are destroyed.
            runtime->workers_.emplace_back([context = &runtime->context_, name] {
                if (!name.empty()) name_this_thread(name);
                work(*context);
            });
        }
        return runtime;
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

Runtime::~Runtime() {
    stop();
}

void Runtime::stop() {
    // Dropping the guard ends the artificial work; context_.stop() then makes every run return
    // even with handlers still queued.
    work_.reset();
    context_.stop();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

int Runtime::block_on(boost::asio::awaitable<int> task) {
    std::future<int> result =
        boost::asio::co_spawn(context_, std::move(task), boost::asio::use_future);
    return result.get();
}

}  // namespace karvo
