/*
 * Supplies the live UpdateJobDeps and a spawner that starts run_update_job detached on a given
 * executor. Installs run on a detached thread and report back through a oneshot channel. The world
 * save goes through the world actor with a 5 s limit, and exec_into restarts with the arguments
 * read back from /proc/self/cmdline. Each spawned job gets fresh deps built from the captured
 * fetch context, world sender and stop flag.
 */
#include "src/update/update_job_start.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "src/actor/world_requests.hpp"
#include "src/async/oneshot.hpp"
#include "src/update/exec_into.hpp"
#include "src/update/install_release.hpp"

namespace karvo {

namespace asio = boost::asio;

namespace {

using Installed = std::expected<std::filesystem::path, std::string>;

// The arguments this process was started with, after the program name, read back from the
// kernel so that the restart repeats them exactly.
std::vector<std::string> own_arguments() {
    // A missing or unreadable file gives empty text and so no arguments.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each NUL ends an argument. Example: "karvo\0-x\0" yields "karvo" then "-x", and stopping at
    // start == size keeps the final NUL from adding an empty one. Text without a final NUL keeps
    // its last piece via npos.
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The program name is dropped; exec_into is given only the arguments after it.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// install_release on a thread of its own, so the runtime's threads never wait on the disk or
// the test run. An exception or a lost thread leaves the reply unsent: nothing.
asio::awaitable<std::optional<Installed>> install_on_thread(std::filesystem::path data_dir,
                                                            std::string version,
                                                            std::string package) {
    auto [reply_tx, reply_rx] = make_oneshot<Installed>();
    try {
        std::thread([reply = std::move(reply_tx), data_dir = std::move(data_dir),
                     version = std::move(version), package = std::move(package)]() mutable {
            try {
                // install_release runs here, off the runtime's threads; its result, a path or an
                // error text, is sent as is.
                reply.send(install_release(data_dir, version, package));
            } catch (const std::exception&) {
                // The reply goes unsent; the job reads that as a failed work item.
            }
        }).detach();
    } catch (const std::system_error&) {
        co_return std::nullopt;
    }
    co_return co_await reply_rx.recv();
}

}  // namespace

UpdateJobDeps system_update_job_deps(FetchContext fetch_ctx, ChannelSender<WorldMessage> world_tx,
                                     std::shared_ptr<const std::atomic<bool>> stopping) {
    UpdateJobDeps deps;
    deps.fetch_list = [fetch_ctx](std::string url) -> asio::awaitable<FetchResult> {
        co_return co_await fetch_text(fetch_ctx, std::move(url), {});
    };
    deps.fetch_package = [fetch_ctx](std::string url) -> asio::awaitable<FetchResult> {
        co_return co_await fetch_archive(fetch_ctx, std::move(url));
    };
    deps.install = install_on_thread;
    deps.sleep = [](std::chrono::milliseconds wait) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, wait);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    };
    deps.save_world = [world_tx]() -> asio::awaitable<bool> {
        const std::optional<bool> saved =
            co_await save_world_within(world_tx, std::chrono::seconds(5));
        // An empty answer counts as not saved, like an explicit false.
        co_return saved.value_or(false);
    };
    // A null flag means no stop can be requested.
    deps.stopping = [stopping = std::move(stopping)] { return stopping && stopping->load(); };
    deps.exec = [](const std::filesystem::path& executable) {
        return exec_into(executable, own_arguments());
    };
    return deps;
}

UpdateJobSpawner update_job_spawner(FetchContext fetch_ctx, ChannelSender<WorldMessage> world_tx,
                                    std::shared_ptr<const std::atomic<bool>> stopping) {
    return [fetch_ctx = std::move(fetch_ctx), world_tx = std::move(world_tx),
            stopping = std::move(stopping)](const asio::any_io_executor& executor,
                                            ReleaseCells cells, std::string version) {
        // Detached: the spawner returns at once, and nothing awaits the job or sees its
        // exceptions.
        asio::co_spawn(executor,
                       run_update_job(std::move(cells), std::move(version),
                                      system_update_job_deps(fetch_ctx, world_tx, stopping)),
                       asio::detached);
    };
}

}  // namespace karvo
