#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace karvo {

// How long a new executable may take to answer "--version", and how much it may say.
struct TestRunLimits {
    std::chrono::milliseconds longest = std::chrono::seconds(30);
    std::size_t output_cap = 4096;
};

// Runs `executable --version` with an empty environment, standard input and error shared with
// this process, standard output to a pipe and no other descriptor. True when it exits 0 within
// the time limit and its output, valid UTF-8 trimmed of white space and within the cap, is
// exactly "karvo {version}". A run past the limit or the cap is killed.
bool version_test_passes(const std::filesystem::path& executable, std::string_view version,
                         const TestRunLimits& limits = {});

}  // namespace karvo
