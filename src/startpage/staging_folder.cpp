/*
 * Creates a uniquely named folder with mkdtemp and removes it, with its contents, when the object
 * goes; a move leaves the source empty so only one destructor removes it.
 */
#include "src/startpage/staging_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "src/platform/file_writes.hpp"

namespace karvo {

std::expected<StagingFolder, std::string> StagingFolder::make(const std::filesystem::path& parent) {
    std::string pattern = (parent / ".import-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(io_error_text(std::error_code(errno, std::generic_category())));
    }
    return StagingFolder(std::filesystem::path(pattern));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::filesystem::path())) {}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace karvo
