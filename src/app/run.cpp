/*
 * Starts the process: the version flag prints the version line and exits with 0; otherwise the
 * options are read, the boot hand-off check runs, and start_up's status is returned.
 */
#include "src/app/run.hpp"

#include <cstdio>
#include <span>

#include "core/base/version.hpp"
#include "src/app/options.hpp"
#include "src/app/start_up.hpp"
#include "src/update/boot.hpp"

namespace karvo {

boost::asio::awaitable<int> run(std::vector<std::string> args) {
    if (has_version_flag(args)) {
        const std::string line = core::version_line();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        co_return 0;
    }
    StartOptions options = read_start_options(args);
    // An empty argument list gives an empty span here instead of an out-of-range subspan.
    const std::span<const std::string> after_program =
        std::span<const std::string>(args).subspan(args.empty() ? 0 : 1);
    boot_installed_version(options.data_dir, after_program);
    co_return co_await start_up(std::move(options));
}

}  // namespace karvo
