#pragma once

namespace karvo {

// The body of `main`: builds the runtime and blocks on `run`; returns the exit status.
int run_process(int argc, char** argv);

}  // namespace karvo
