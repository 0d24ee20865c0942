/*
 * Builds the pool's threads on the first executor request, under the lock, and turns a failed
 * thread start into an error; destruction stops and joins them only if they were built.
 */
#include "src/async/blocking_pool.hpp"

#include <system_error>

namespace karvo {

BlockingPool::~BlockingPool() {
    if (pool_) {
        pool_->stop();
        pool_->join();
    }
}

std::expected<boost::asio::thread_pool::executor_type, std::string> BlockingPool::executor() {
    std::scoped_lock lock(lock_);
    if (!pool_) {
        try {
            pool_.emplace(threads_);
        } catch (const std::system_error& error) {
            return std::unexpected("blocking pool: " + std::string(error.what()));
        }
    }
    return pool_->get_executor();
}

}  // namespace karvo
