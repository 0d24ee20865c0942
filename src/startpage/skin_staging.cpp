/*
 * Splits a pack import into two steps. stage reads and checks the pack and writes its drawings
 * into a fresh staging folder with no lock held, recording each file name; install, called under
 * the lock, checks the id again, moves those files in through a SkinInstall and writes theme.json.
 * The staging folder is removed when the StagedSkin goes, after either step.
 */
#include "src/startpage/skin_staging.hpp"

#include "src/platform/file_writes.hpp"
#include "src/startpage/skin_install.hpp"
#include "src/startpage/skin_pack.hpp"

namespace karvo {

std::expected<StagedSkin, std::string> StagedSkin::stage(const AppearanceStore& store,
                                                         std::string_view archive) {
    auto pack = read_skin_pack(archive);
    if (!pack) return std::unexpected(std::move(pack.error()));
    // Checked before anything is written, so that a taken id is reported as such; checked
    // again under the lock when installing.
    if (auto free = check_new_skin_id(store, pack->skin.id); !free) {
        return std::unexpected(std::move(free.error()));
    }
    auto folder = StagingFolder::make(store.data_dir / "themes");
    if (!folder) return std::unexpected(std::move(folder.error()));
    StagedSkin staged(std::move(pack->skin), std::move(*folder));
    for (const auto& [file, bytes] : pack->drawings) {
        // On a failed write the StagedSkin is destroyed, and its folder goes with it, together
        // with the files written so far.
        if (auto written = write_file_atomic(staged.folder_.path() / file, bytes); !written) {
            return std::unexpected(std::move(written.error()));
        }
        staged.files_.push_back(file);
    }
    return staged;
}

std::expected<StartPageChange, std::string> StagedSkin::install(AppearanceStore& store) const {
    if (auto free = check_new_skin_id(store, skin_.id); !free) {
        return std::unexpected(std::move(free.error()));
    }
    SkinInstall install(store, skin_.id);
    for (const auto& file : files_) {
        if (auto moved = install.move_drawing(file, folder_.path() / file); !moved) {
            return std::unexpected(std::move(moved.error()));
        }
    }
    return install.finish(skin_);
}

}  // namespace karvo
