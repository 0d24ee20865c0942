/*
 * Scans the arguments for "--version" or "-V" and writes the version line to stdout; every path
 * returns status 0.
 */
#include "src/runtime/entry.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/version.hpp"

namespace karvo {

int run_process(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-V") {
            const std::string line = core::version_line();
            // fwrite writes the line exactly as returned and adds no newline of its own.
            std::fwrite(line.data(), 1, line.size(), stdout);
            return 0;
        }
    }
    return 0;
}

}  // namespace karvo
