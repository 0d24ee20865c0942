/*
 * Persists icon bytes keyed by content hash, plus the assignments that point targets at them,
 * through the sqlite connection wrapper. insert_icon stores each image once per hash. stored_icon
 * and icon_origin_trust read single rows back. assign_icon replaces every assignment row that
 * matches a target by id or by locator, inside an immediate transaction. Every function returns
 * sqlite errors as their message text, and none of them lock the connection; icon_refresh takes
 * the lock around its calls.
 */
#include "src/icons/icon_store.hpp"

#include <span>

#include "core/base/timestamp.hpp"
#include "src/fetch/icon_hash.hpp"

namespace karvo {
namespace {

using core::sqlite::Connection;

std::string error_text(const core::sqlite::Error& error) {
    return error.message;
}

std::string now_text() {
    return core::time_text(core::Timestamp::now());
}

// Converts the size to int64 for binding; every uint32 value fits.
std::optional<std::int64_t> optional_size(const std::optional<std::uint32_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

}  // namespace

std::expected<std::string, std::string> insert_icon(Connection& db, std::string_view bytes,
                                                    const ImageInfo& info,
                                                    const std::optional<std::string>& source_url,
                                                    std::string_view origin_trust) {
    // Identical bytes always give the same hash, which is the row's key.
    std::string hash = icon_hash(bytes);
    const core::sqlite::Blob blob{std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
    // INSERT OR IGNORE leaves an existing row for this hash untouched, so its first mime,
    // source_url and origin_trust stay, and the hash is still returned as success.
    auto inserted = db.execute(
        "INSERT OR IGNORE INTO icons (hash, mime, bytes, width, height, source_url, "
        "origin_trust, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        hash, info.mime, blob, optional_size(info.width), optional_size(info.height), source_url,
        origin_trust, now_text());
    if (!inserted) return std::unexpected(error_text(inserted.error()));
    return hash;
}

std::expected<std::optional<StoredIcon>, std::string> stored_icon(Connection& db,
                                                                  std::string_view hash) {
    auto query = db.prepare("SELECT mime, bytes FROM icons WHERE hash = ?1");
    if (!query) return std::unexpected(error_text(query.error()));
    if (auto bound = query->bind(1, hash); !bound) {
        return std::unexpected(error_text(bound.error()));
    }
    auto row = query->step();
    if (!row) return std::unexpected(error_text(row.error()));
    // A missing row gives an empty optional, which is distinct from an error.
    if (!*row) return std::optional<StoredIcon>{};
    auto mime = query->text(0);
    if (!mime) return std::unexpected(error_text(mime.error()));
    auto bytes = query->blob(1);
    if (!bytes) return std::unexpected(error_text(bytes.error()));
    // The blob is copied into an owned string before the statement is released.
    return StoredIcon{std::move(*mime), std::string(bytes->begin(), bytes->end())};
}

std::expected<std::optional<std::string>, std::string> icon_origin_trust(Connection& db,
                                                                         std::string_view hash) {
    auto query = db.prepare("SELECT origin_trust FROM icons WHERE hash = ?1");
    if (!query) return std::unexpected(error_text(query.error()));
    if (auto bound = query->bind(1, hash); !bound) {
        return std::unexpected(error_text(bound.error()));
    }
    auto row = query->step();
    if (!row) return std::unexpected(error_text(row.error()));
    // An unknown hash gives an empty optional, not an error.
    if (!*row) return std::optional<std::string>{};
    auto trust = query->text(0);
    if (!trust) return std::unexpected(error_text(trust.error()));
    return std::optional<std::string>(std::move(*trust));
}

std::expected<bool, std::string> assign_icon(Connection& db, const IconAssignment& a,
                                             bool keep_upload) {
    // An immediate transaction takes the write lock at begin, so the upload check, the delete and
    // the insert all see one state.
    auto tx = core::sqlite::Transaction::begin(db, core::sqlite::TransactionMode::Immediate);
    if (!tx) return std::unexpected(error_text(tx.error()));
    // The check matches by id or by locator, so an upload recorded under either one blocks the new
    // assignment.
    if (keep_upload) {
        auto query = db.prepare(
            "SELECT origin FROM icon_assignments WHERE target_kind = ?1 AND (target_id = ?2 OR "
            "target_locator = ?3) AND origin = 'upload'");
        if (!query) return std::unexpected(error_text(query.error()));
        if (auto bound = query->bind_all(a.target_kind, a.target_id, a.target_locator); !bound) {
            return std::unexpected(error_text(bound.error()));
        }
        auto row = query->step();
        if (!row) return std::unexpected(error_text(row.error()));
        if (*row) return false;  // the transaction rolls back as it goes
    }
    // Removes every row for the target under either key. Example: the row (capability, old-id, L)
    // is deleted when (capability, new-id, L) is assigned, leaving one row.
    if (auto cleared =
            db.execute("DELETE FROM icon_assignments WHERE target_kind = ?1 AND (target_id = ?2 OR "
                       "target_locator = ?3)",
                       a.target_kind, a.target_id, a.target_locator);
        !cleared) {
        return std::unexpected(error_text(cleared.error()));
    }
    if (auto inserted = db.execute(
            "INSERT INTO icon_assignments (target_kind, target_id, target_locator, hash, origin, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            a.target_kind, a.target_id, a.target_locator, a.hash, a.origin, now_text());
        !inserted) {
        return std::unexpected(error_text(inserted.error()));
    }
    // A failed commit is reported as an error even though the statements succeeded.
    if (auto committed = tx->commit(); !committed) {
        return std::unexpected(error_text(committed.error()));
    }
    return true;
}

std::expected<void, std::string> clear_icon_assignment(Connection& db, std::string_view kind,
                                                       std::string_view id,
                                                       std::string_view locator) {
    // This is a single statement with no transaction; a target matched by either id or locator
    // loses all its rows.
    auto cleared = db.execute(
        "DELETE FROM icon_assignments WHERE target_kind = ?1 AND (target_id = ?2 OR "
        "target_locator = ?3)",
        kind, id, locator);
    if (!cleared) return std::unexpected(error_text(cleared.error()));
    return {};
}

std::expected<std::vector<IconAssignment>, std::string> load_icon_assignments(Connection& db) {
    // There is no ORDER BY, so rows arrive in whatever order sqlite returns them.
    auto query = db.prepare(
        "SELECT target_kind, target_id, target_locator, hash, origin FROM icon_assignments");
    if (!query) return std::unexpected(error_text(query.error()));
    std::vector<IconAssignment> rows;
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(error_text(row.error()));
        if (!*row) break;
        IconAssignment assignment;
        // The order of this pointer table must match the SELECT's column order, since column i
        // fills fields[i].
        std::string* fields[] = {&assignment.target_kind, &assignment.target_id,
                                 &assignment.target_locator, &assignment.hash, &assignment.origin};
        for (int column = 0; column < 5; ++column) {
            auto text = query->text(column);
            if (!text) return std::unexpected(error_text(text.error()));
            *fields[column] = std::move(*text);
        }
        rows.push_back(std::move(assignment));
    }
    return rows;
}

}  // namespace karvo
