#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace karvo {

// The asynchronous runtime: one io_context run by a pool of worker threads, kept alive until
// the runtime is destroyed, which stops it and joins the workers. A runtime of one named
// thread also serves an activity made of many small asynchronous steps, which on the main pool
// would each wake one of its idle workers.
class Runtime {
  public:
    // `threads` 0 means one worker per processor; a `name` (at most 15 bytes are kept) is what
    // the system shows for each worker. The error is the reason the context or a worker could
    // not be made.
    static std::expected<std::unique_ptr<Runtime>, std::string> build(unsigned threads = 0,
                                                                      std::string name = {});

    struct Key {
      private:
        Key() = default;
        friend class Runtime;
    };
    explicit Runtime(Key) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    boost::asio::io_context& context() { return context_; }

    // Runs `task` on the workers and blocks the calling thread until it finishes. An exception
    // leaving `task` is rethrown here.
    int block_on(boost::asio::awaitable<int> task);

    // Stops the workers and joins them. The context stays with the work it holds, so that a
    // task elsewhere may still complete a wait of one of its tasks, which then lands here unrun.
    void stop();

  private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
        context_.get_executor()};
    std::vector<std::thread> workers_;
};

}  // namespace karvo
