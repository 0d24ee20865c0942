/*
 * Adds FD_CLOEXEC to a descriptor's existing flags; a failed read is skipped silently.
 */
#include "src/platform/close_on_exec.hpp"

#include <fcntl.h>

namespace karvo {

void set_close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace karvo
