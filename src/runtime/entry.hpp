#pragma once

namespace karvo {

// The process entry: reads the options and runs the server; returns the exit status.
int run_process(int argc, char** argv);

}  // namespace karvo
