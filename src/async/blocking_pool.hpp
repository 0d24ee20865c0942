#pragma once

// A few threads for blocking file and archive work, so that such work never runs on the I/O
// threads that every other request needs. At most `threads` jobs run at once; the others wait
// in the pool's queue, each as one suspended request that holds no thread.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "src/async/oneshot.hpp"

namespace karvo {

class BlockingPool {
  public:
    // The threads start with the first job.
    explicit BlockingPool(std::size_t threads) : threads_(threads == 0 ? 1 : threads) {}
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    // Lets the running jobs finish and joins the threads; queued jobs are dropped.
    ~BlockingPool();

    // Runs `job` on one of the pool's threads; the caller resumes on its own executor with the
    // job's result. The error says why the job could not run (no thread could be started, or
    // the job threw).
    template <class F>
    boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> run(F job) {
        using Answer = std::expected<std::invoke_result_t<F&>, std::string>;
        auto executor = this->executor();
        if (!executor) co_return std::unexpected(std::move(executor.error()));
        auto [answer_tx, answer_rx] = make_oneshot<Answer>();
        // A plain function object on the pool, answering through a one-shot reply: the job is
        // never a coroutine's capture or parameter on another thread.
        boost::asio::post(*executor,
                          [answer_tx = std::move(answer_tx), job = std::move(job)]() mutable {
                              try {
                                  answer_tx.send(Answer(job()));
                              } catch (const std::exception& error) {
                                  answer_tx.send(Answer(std::unexpect, error.what()));
                              }
                          });
        auto answer = co_await answer_rx.recv();
        if (!answer) co_return std::unexpected(std::string("blocking job lost"));
        co_return std::move(*answer);
    }

  private:
    std::expected<boost::asio::thread_pool::executor_type, std::string> executor();

    std::size_t threads_;
    std::mutex lock_;
    std::optional<boost::asio::thread_pool> pool_;
};

}  // namespace karvo
