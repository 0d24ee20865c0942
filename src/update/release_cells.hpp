#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace karvo {

// Where an install fetches from and installs to. The release check sets both when it starts;
// while either is unset (the check is off) nothing can be installed.
struct ReleaseCells {
    std::filesystem::path data_dir;
    std::string base;
};

// Each cell is written at most once in the life of the process; later writes are ignored.
void set_release_cells(const std::filesystem::path& data_dir, const std::string& base);

// Both cells, or nothing while either is unset.
std::optional<ReleaseCells> release_cells();

}  // namespace karvo
