#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <expected>
#include <memory>
#include <string>
#include <thread>

namespace karvo {

// An io_context run by one thread of its own, beside the runtime's pool. For an activity made
// of many small asynchronous steps: on the pool each step wakes one of the idle workers (a
// round of reachability probes cost about eleven context switches per probe there).
class SideContext {
  public:
    // Starts the thread; `name` (at most 15 bytes are kept) is what the system shows for it.
    static std::expected<std::unique_ptr<SideContext>, std::string> start(std::string name);

    struct Key {
      private:
        Key() = default;
        friend class SideContext;
    };
    explicit SideContext(Key) {}
    SideContext(const SideContext&) = delete;
    SideContext& operator=(const SideContext&) = delete;
    ~SideContext();

    boost::asio::any_io_executor executor() { return context_.get_executor(); }

    // Stops the thread and joins it. The context stays with the work it holds: a task of the
    // pool may still complete a wait of this one's tasks, which then lands here unrun.
    void stop();

  private:
    boost::asio::io_context context_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
        context_.get_executor()};
    std::thread thread_;
};

}  // namespace karvo
