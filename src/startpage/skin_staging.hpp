#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/startpage/appearance_store.hpp"
#include "src/startpage/skin_file.hpp"
#include "src/startpage/staging_folder.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

// A skin pack read, checked and its drawings written to a staging folder beside the installed
// skins ("themes/.import-XXXXXX", never a valid skin id, so never listed), all without the
// appearance store's lock. Installing it under the lock is only a few renames and theme.json.
class StagedSkin {
  public:
    // `store` is only read for its data directory, which never changes once opened.
    static std::expected<StagedSkin, std::string> stage(const AppearanceStore& store,
                                                        std::string_view archive);

    // Under the appearance store's lock: refuses a taken id, moves the drawings into the
    // skin's folder and writes theme.json last. A failure leaves nothing of the skin behind.
    std::expected<StartPageChange, std::string> install(AppearanceStore& store) const;

  private:
    StagedSkin(SkinFile skin, StagingFolder folder)
        : skin_(std::move(skin)), folder_(std::move(folder)) {}

    SkinFile skin_;
    StagingFolder folder_;
    std::vector<std::string> files_;  // the drawings, by file name, in the folder
};

}  // namespace karvo
