/*
 * Starts one named thread that runs a private io_context, and stops it by dropping the work guard,
 * stopping the context and joining that thread.
 */
#include "src/async/side_context.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "src/async/runtime.hpp"

namespace karvo {

std::expected<std::unique_ptr<SideContext>, std::string> SideContext::start(std::string name) {
    try {
        auto side = std::make_unique<SideContext>(Key{});
        // The context pointer outlives the thread because the SideContext is on the heap and joins
        // the thread before its members are destroyed.
        side->thread_ = std::thread([context = &side->context_, name = std::move(name)]() mutable {
            // pthread_setname_np on Linux rejects names longer than 15 bytes.
            name.resize(std::min<std::size_t>(name.size(), 15));
            ::pthread_setname_np(::pthread_self(), name.c_str());
            run_reporting_failures(*context);
        });
        return side;
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

SideContext::~SideContext() {
    stop();
}

void SideContext::stop() {
    work_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace karvo
