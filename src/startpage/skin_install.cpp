/*
 * Installs a skin's drawings and its file as one step that undoes itself. A SkinInstall records
 * whether the skin folder already existed and remembers each drawing it writes or moves in. On
 * destruction, unless finish succeeded, it removes the whole folder if the folder was new, or only
 * the recorded files if it was there before. Drawings are added first, and finish is the last
 * call.
 */
#include "src/startpage/skin_install.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "src/platform/file_writes.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/skin_library.hpp"

namespace karvo {

namespace fs = std::filesystem;

std::expected<void, std::string> check_new_skin_id(const AppearanceStore& store,
                                                   std::string_view id) {
    if (auto valid = validate_pack_id(id); !valid) return valid;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link or any other entry at the skin file
    // path counts as taken. A lookup error other than not found also refuses; only not_found
    // passes.
    if (fs::symlink_status(skin_file_path(store, id), ec).type() != fs::file_type::not_found) {
        return std::unexpected("已存在");
    }
    return {};
}

SkinInstall::SkinInstall(AppearanceStore& store, std::string id)
    : store_(store), id_(std::move(id)), folder_(skin_file_path(store, id_).parent_path()) {
    std::error_code ignored;
    // Checked once, at construction; undo uses it to choose between removing the folder and
    // removing single files.
    folder_existed_ = fs::exists(folder_, ignored);
}

SkinInstall::~SkinInstall() {
    if (!done_) undo();
}

std::expected<void, std::string> SkinInstall::write_drawing(const std::string& file,
                                                            std::string_view bytes) {
    const fs::path target = folder_ / "patterns" / file;
    // Only a drawing that was written without error is recorded for undo.
    if (auto written = write_file_atomic(target, bytes); !written) return written;
    written_.push_back(target);
    return {};
}

std::expected<void, std::string> SkinInstall::move_drawing(const std::string& file,
                                                           const fs::path& from) {
    const fs::path target = folder_ / "patterns" / file;
    std::error_code ec;
    // rename does not create folders, so the patterns folder is made first.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // std::rename moves the file without copying it; on failure the error comes from errno.
    if (std::rename(from.c_str(), target.c_str()) != 0) {
        return std::unexpected(io_error_text(std::error_code(errno, std::generic_category())));
    }
    written_.push_back(target);
    return {};
}

std::expected<StartPageChange, std::string> SkinInstall::finish(const SkinFile& skin) {
    auto created = create_skin(store_, skin);
    // done_ is set only on success, so after a failed finish the destructor still undoes the
    // install.
    done_ = created.has_value();
    return created;
}

void SkinInstall::undo() {
    std::error_code ignored;
    // A folder that did not exist before this install is removed with everything in it.
    if (!folder_existed_) {
        fs::remove_all(folder_, ignored);
        return;
    }
    // In a folder that already existed, only the recorded drawings are removed, and other files
    // stay.
    for (const auto& path : written_) fs::remove(path, ignored);
}

}  // namespace karvo
