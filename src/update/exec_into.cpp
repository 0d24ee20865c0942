/*
 * Replaces the running program with another executable through execve. The argument vector is
 * built from the executable's path followed by the given arguments. The environment is the current
 * one with KARVO_OTA_BOOTED forced to 1. The strings live in local vectors, and pointers into them
 * are passed on, so they stay valid up to the call.
 */
#include "src/update/exec_into.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace karvo {

namespace {

constexpr std::string_view kBootedName = "KARVO_OTA_BOOTED";

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Built by hand rather than with setenv: other threads may be running, and setenv is not safe
// beside them.
std::vector<std::string> environment_with_booted_flag() {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An entry without '=' is taken whole as its name; any existing KARVO_OTA_BOOTED is
        // dropped, so the flag appears exactly once.
        const std::string_view name = text.substr(0, text.find('='));
        if (name != kBootedName) env.emplace_back(text);
    }
    env.push_back(std::string(kBootedName) + "=1");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts) result.push_back(text.data());
    // execve needs both pointer arrays to end with a null pointer.
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::error_code exec_into(const std::filesystem::path& executable,
                          std::span<const std::string> arguments) {
    std::vector<std::string> argv_texts;
    argv_texts.reserve(arguments.size() + 1);
    argv_texts.push_back(executable.string());
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    for (const std::string& text : argv_texts) {
        if (holds_nul(text)) return std::make_error_code(std::errc::invalid_argument);
    }
    std::vector<std::string> env_texts = environment_with_booted_flag();
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    ::execve(argv[0], argv.data(), envp.data());
    // errno is read right after execve, which returns only on failure.
    return {errno, std::system_category()};
}

}  // namespace karvo
