#pragma once

namespace karvo {

// Marks a descriptor close-on-exec: the self-update replaces the process image, and no socket
// may survive into it.
void set_close_on_exec(int fd);

}  // namespace karvo
