#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/startpage/appearance_store.hpp"
#include "src/startpage/skin_file.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

// The id may be used and no installed skin has it: the id rule message, or "已存在".
std::expected<void, std::string> check_new_skin_id(const AppearanceStore& store,
                                                   std::string_view id);

// Installs a skin's drawings first and theme.json last, so that the skin appears whole or not
// at all; on a failure whatever this install put in place is taken away again. Used under the
// appearance store's lock.
class SkinInstall {
  public:
    SkinInstall(AppearanceStore& store, std::string id);
    SkinInstall(const SkinInstall&) = delete;
    SkinInstall& operator=(const SkinInstall&) = delete;
    ~SkinInstall();

    std::expected<void, std::string> write_drawing(const std::string& file, std::string_view bytes);
    // Moves a drawing written elsewhere on the same file system into place.
    std::expected<void, std::string> move_drawing(const std::string& file,
                                                  const std::filesystem::path& from);

    // Writes theme.json; the skin is installed when this succeeds.
    std::expected<StartPageChange, std::string> finish(const SkinFile& skin);

  private:
    void undo();

    AppearanceStore& store_;
    std::string id_;
    std::filesystem::path folder_;
    bool folder_existed_ = false;
    bool done_ = false;
    std::vector<std::filesystem::path> written_;
};

}  // namespace karvo
