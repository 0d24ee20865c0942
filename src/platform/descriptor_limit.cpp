/*
 * Lifts the process's soft limit on open files to its hard limit through getrlimit and setrlimit.
 */
#include "src/platform/descriptor_limit.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace karvo {

std::expected<std::uint64_t, std::error_code> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    // At the hard limit already, nothing is set and the current value is returned; an unlimited
    // hard limit comes back as RLIM_INFINITY's numeric value.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return std::unexpected(std::error_code(errno, std::generic_category()));
        }
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace karvo
