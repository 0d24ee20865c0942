// Runs one fuzz target over files and folders of inputs, the way the fuzzing engine would call
// it: a crash, a sanitizer report or a leak ends the process with a failure.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.hpp"

namespace karvo::fuzz {

namespace {

// A function-local static, so targets registering from other files' static initialisers find the
// map already built. std::less<> lets main look names up by string_view.
std::map<std::string, Entry, std::less<>>& targets() {
    static std::map<std::string, Entry, std::less<>> all;
    return all;
}

}  // namespace

bool register_target(std::string_view name, Entry entry) {
    // emplace keeps the first entry when a name repeats. The true result only initialises the
    // registered flag in the macro.
    targets().emplace(std::string(name), entry);
    return true;
}

}  // namespace karvo::fuzz

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Exit code 2 is for a usage error or an unknown target, 1 when no input file was found.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET [FILE_OR_FOLDER...]\n", argv[0]);
        return 2;
    }
    const auto& all = karvo::fuzz::targets();
    const auto found = all.find(std::string_view(argv[1]));
    if (found == all.end()) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        // The error_code overloads skip a missing path without throwing. Folders are read one
        // level deep, regular files only.
        if (fs::is_directory(argv[i], ec)) {
            for (const auto& item : fs::directory_iterator(argv[i])) {
                if (item.is_regular_file()) files.push_back(item.path());
            }
        } else if (fs::is_regular_file(argv[i], ec)) {
            files.emplace_back(argv[i]);
        }
    }
    // Sorted, so every run feeds the inputs in the same order.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 1;
    }
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The target's return value is ignored; only a crash or sanitizer report fails the run.
        found->second(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: %zu inputs\n", argv[1], files.size());
    return 0;
}
