/*
 * Wraps the SQLite C API in Connection, Statement and Transaction types that report each failure
 * as an Error holding the result code and a message. A Connection prepares Statements that share
 * its raw handle; a Statement binds parameters, steps rows and reads a column only when its
 * storage class matches the one asked for. A Transaction issues BEGIN through its Connection and
 * rolls back on destruction unless commit succeeded, so returning early from a write undoes it.
 */
#include "core/store/sqlite.hpp"

#include <fmt/core.h>

namespace karvo::core::sqlite {
namespace {

// Without a handle only the code's generic text exists; with one the connection's latest message
// is used, falling back to the generic text when that is null.
Error error_of(sqlite3* db, int rc) {
    const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return Error{rc, text != nullptr ? text : sqlite3_errstr(rc)};
}

// Names a value's storage class for type errors; any code other than the four listed, SQLITE_NULL
// included, reads as null.
const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "null";
    }
}

}  // namespace

// ---- Statement ----

Error Statement::last_error() const {
    return error_of(db_, sqlite3_errcode(db_));
}

// Example: a NULL in column 2 named host, read as text, gives "column 2 (host) holds null where
// text was expected".
Error Statement::type_error(int column, const char* wanted) const {
    const char* name = sqlite3_column_name(stmt_.get(), column);
    return Error{SQLITE_MISMATCH,
                 fmt::format("column {} ({}) holds {} where {} was expected", column,
                             name != nullptr ? name : "?",
                             storage_class_name(sqlite3_column_type(stmt_.get(), column)), wanted)};
}

Error Statement::out_of_range(int index) const {
    return Error{SQLITE_RANGE, fmt::format("parameter {} is out of the integer range", index)};
}

Result<void> Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
    return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
    // A null data pointer would bind NULL, so an empty view binds "".
    const char* data = text.data() != nullptr ? text.data() : "";
    // With borrow_texts_ set, SQLITE_STATIC makes the library keep the caller's pointer instead of
    // copying, so the text must stay alive until the statement is reset or rebound; otherwise
    // SQLITE_TRANSIENT copies it.
    return check_bind(sqlite3_bind_text64(stmt_.get(), index, data, text.size(),
                                          borrow_texts_ ? SQLITE_STATIC : SQLITE_TRANSIENT,
                                          SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

Result<void> Statement::bind(int index, Blob blob) {
    // An empty blob may have a null data pointer, which would bind NULL, so it is bound as a
    // zero-length blob to stay a blob.
    if (blob.bytes.empty()) return check_bind(sqlite3_bind_zeroblob(stmt_.get(), index, 0));
    return check_bind(sqlite3_bind_blob64(stmt_.get(), index, blob.bytes.data(), blob.bytes.size(),
                                          SQLITE_TRANSIENT));
}

Result<void> Statement::bind(int index, std::nullopt_t) {
    return check_bind(sqlite3_bind_null(stmt_.get(), index));
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error_of(db_, rc));
}

Result<void> Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return {};
    }
}

// Rewinds the statement and sets every parameter back to NULL, so a reused statement keeps no
// value from the previous binding.
void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

Result<std::string> Statement::text(int column) const {
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_TEXT) {
        return std::unexpected(type_error(column, "text"));
    }
    const auto* data = sqlite3_column_text(stmt_.get(), column);
    // The byte count is read after the text pointer, the order in which the library gives the
    // length of that same text.
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    if (data == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Only NULL gives none; any other storage class that is not text is still a type error.
Result<std::optional<std::string>> Statement::optional_text(int column) const {
    if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::nullopt;
    auto value = text(column);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Statement::integer(int column) const {
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) {
        return std::unexpected(type_error(column, "integer"));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::nullopt;
    auto value = integer(column);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::int64_t>(*value);
}

Result<std::vector<unsigned char>> Statement::blob(int column) const {
    if (sqlite3_column_type(stmt_.get(), column) != SQLITE_BLOB) {
        return std::unexpected(type_error(column, "blob"));
    }
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_.get(), column));
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    if (data == nullptr) return std::vector<unsigned char>();
    return std::vector<unsigned char>(data, data + size);
}

// ---- Connection ----

Result<Connection> Connection::open(const std::string& path, int busy_timeout_ms, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is owned even when opening failed, so that it is always closed.
    Connection connection(raw);
    if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
    // The busy timeout makes a locked database be retried for up to busy_timeout_ms before a call
    // fails with SQLITE_BUSY.
    if (const int t = sqlite3_busy_timeout(raw, busy_timeout_ms); t != SQLITE_OK) {
        return std::unexpected(error_of(raw, t));
    }
    return connection;
}

Error Connection::last_error() const {
    return error_of(db_.get(), sqlite3_errcode(db_.get()));
}

Result<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec takes a NUL-terminated string, which a string_view need not be, so the SQL is
    // copied first.
    const std::string owned(sql);
    if (sqlite3_exec(db_.get(), owned.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(last_error());
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(db_.get(), raw);
    if (rc != SQLITE_OK) return std::unexpected(error_of(db_.get(), rc));
    // SQL holding only whitespace or comments prepares with OK but no statement; that is reported
    // as misuse.
    if (raw == nullptr) return std::unexpected(Error{SQLITE_MISUSE, "empty statement"});
    return statement;
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_.get()) == 0;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& connection, TransactionMode mode) {
    const auto* sql = mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
    if (auto begun = connection.exec(sql); !begun) return std::unexpected(std::move(begun.error()));
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(other.connection_), finished_(other.finished_) {
    // The moved-from transaction is marked finished so its destructor issues no ROLLBACK.
    other.finished_ = true;
}

Transaction::~Transaction() {
    rollback_if_open();
}

void Transaction::rollback_if_open() noexcept {
    if (finished_) return;
    finished_ = true;
    // ROLLBACK runs only while a transaction is still open; its result is ignored, as this also
    // runs from the destructor.
    if (connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
    if (auto committed = connection_->exec("COMMIT"); !committed) {
        // A failed COMMIT can leave the transaction open, so it is rolled back here, and the
        // transaction ends finished either way.
        rollback_if_open();
        return committed;
    }
    finished_ = true;
    return {};
}

}  // namespace karvo::core::sqlite
