/*
 * Entry point of the process: copies the arguments, tunes the allocator, builds the runtime and
 * blocks on run. It then stops the discovery and probe threads whether run returned or threw. A
 * runtime that fails to build ends the process with status 1 before anything starts.
 */
#include "src/app/entry.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "src/app/run.hpp"
#include "src/app/tasks.hpp"
#include "src/async/runtime.hpp"
#include "src/discovery/discovery_source.hpp"
#include "src/platform/memory_release.hpp"

namespace karvo {

int run_process(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);

    // Before the first thread, so that every arena works with the same thresholds.
    tune_allocator();
    auto runtime = Runtime::build();
    if (!runtime) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", runtime.error().c_str());
        return 1;
    }
    // Stays 1 when run throws; the exception is printed instead of escaping main.
    int status = 1;
    try {
        status = (*runtime)->block_on(run(std::move(args)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "karvo: %s\n", error.what());
    }
    // Reached after both a normal return and a caught exception, so the threads are stopped on
    // either path.
    stop_discovery_threads();
    stop_probe_thread();
    return status;
}

}  // namespace karvo
