#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace karvo {

// A private folder "<parent>/.import-XXXXXX" for files written before they are moved into
// place by a rename on the same file system. Its name is never a valid pack id, so no listing
// shows it. Removed, with whatever is left in it, when the object goes.
class StagingFolder {
  public:
    static std::expected<StagingFolder, std::string> make(const std::filesystem::path& parent);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;  // empty once moved from
};

}  // namespace karvo
