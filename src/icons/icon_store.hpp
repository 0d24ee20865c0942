#pragma once

// The icon store: images kept by content hash, and which icon each target (capability, entity,
// bookmark) shows. Every operation here runs on a connection whose lock the caller holds.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.hpp"
#include "src/fetch/image_sniff.hpp"

namespace karvo {

// One row of icon_assignments.
struct IconAssignment {
    std::string target_kind;
    std::string target_id;
    std::string target_locator;
    std::string hash;
    std::string origin;
};

struct StoredIcon {
    std::string mime;
    std::string bytes;
};

// Stores the bytes unless they are stored already (the first insertion fixes their trust,
// source and time); gives their hash either way.
std::expected<std::string, std::string> insert_icon(core::sqlite::Connection& db,
                                                    std::string_view bytes, const ImageInfo& info,
                                                    const std::optional<std::string>& source_url,
                                                    std::string_view origin_trust);

std::expected<std::optional<StoredIcon>, std::string> stored_icon(core::sqlite::Connection& db,
                                                                  std::string_view hash);

std::expected<std::optional<std::string>, std::string> icon_origin_trust(
    core::sqlite::Connection& db, std::string_view hash);

// Replaces every assignment of the target, found by id or by locator, with one row, in one
// immediate transaction. With `keep_upload`, a user's own choice ("upload") under the id or the
// locator is left alone and false is answered.
std::expected<bool, std::string> assign_icon(core::sqlite::Connection& db,
                                             const IconAssignment& assignment, bool keep_upload);

// Removes every assignment of the target, found by id or by locator.
std::expected<void, std::string> clear_icon_assignment(core::sqlite::Connection& db,
                                                       std::string_view kind, std::string_view id,
                                                       std::string_view locator);

std::expected<std::vector<IconAssignment>, std::string> load_icon_assignments(
    core::sqlite::Connection& db);

}  // namespace karvo
