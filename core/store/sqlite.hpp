#pragma once

// A small RAII layer over the SQLite C library: a connection, prepared statements with typed
// binding and column readers, and a transaction guard. Every fallible call returns an
// `sqlite::Result`; nothing here throws.

#include <sqlite3.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace karvo::core::sqlite {

// An error reported by the library (or a column read of the wrong type): its result code and
// its own message text.
struct Error {
    int code = SQLITE_ERROR;
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Read-write, create, URI file names, no internal mutex: each connection has one user at a time.
inline constexpr int kDefaultOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// A bound blob parameter (distinct from text, which binds as TEXT).
struct Blob {
    std::span<const unsigned char> bytes;
};

class Connection;

class Statement {
  public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Parameters count from 1, as in "?1".
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, Blob blob);
    Result<void> bind(int index, std::nullopt_t);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> &&
             !std::same_as<T, char>) Result<void> bind(int index, T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(INT64_MAX)) return std::unexpected(out_of_range(index));
        }
        return bind(index, static_cast<std::int64_t>(value));
    }
    template <class T>
    Result<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, std::nullopt);
        return bind(index, *value);
    }

    // Binds the values to ?1, ?2, ... in order.
    template <class... Args>
    Result<void> bind_all(const Args&... args) {
        Result<void> result;
        int index = 0;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // One step: true when a row is ready to read, false when the statement has finished.
    Result<bool> step();
    // Steps to the end, ignoring any rows.
    Result<void> run();
    // Makes the statement ready to run again and clears its parameters.
    void reset();
    // reset, bind_all, run: one execution of a prepared insert or update. The arguments
    // outlive the run, so their texts are bound without a copy; the statement is reset after
    // the run and keeps no pointer to them.
    template <class... Args>
    Result<void> execute(const Args&... args) {
        reset();
        borrow_texts_ = true;
        auto done = bind_all(args...);
        borrow_texts_ = false;
        if (done) done = run();
        reset();
        return done;
    }

    int column_count() const { return sqlite3_column_count(stmt_.get()); }

    // Column readers of the current row, counting from 0. A value of another storage class
    // (NULL included, unless optional) is a type error.
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;
    Result<std::vector<unsigned char>> blob(int column) const;

  private:
    friend class Connection;
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Error last_error() const;
    Error type_error(int column, const char* wanted) const;
    Error out_of_range(int index) const;
    Result<void> check_bind(int rc) const;

    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    bool borrow_texts_ = false;  // while execute binds: texts are not copied
};

class Connection {
  public:
    // Opens (or creates, with the default flags) the database file and sets the busy timeout.
    static Result<Connection> open(const std::string& path, int busy_timeout_ms,
                                   int flags = kDefaultOpenFlags);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    // Runs one or more statements separated by ";", without parameters; rows are ignored.
    Result<void> exec(std::string_view sql);
    // Prepares exactly one statement.
    Result<Statement> prepare(std::string_view sql);
    // Prepares, binds ?1.. and runs one statement to its end.
    template <class... Args>
    Result<void> execute(std::string_view sql, const Args&... args) {
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        return stmt->execute(args...);
    }

    // True while an explicit transaction is open on this connection.
    bool in_transaction() const;
    sqlite3* handle() const { return db_.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
    };
    explicit Connection(sqlite3* db) : db_(db) {}
    Error last_error() const;

    std::unique_ptr<sqlite3, Closer> db_;
};

enum class TransactionMode { Deferred, Immediate };

// An open transaction. Dropping it without a successful commit rolls it back (when the
// connection is still inside it; a failed rollback is ignored).
class Transaction {
  public:
    static Result<Transaction> begin(Connection& connection, TransactionMode mode);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Connection& connection() const { return *connection_; }

    // "COMMIT"; on failure the transaction is rolled back (if still open) and the error returned.
    Result<void> commit();

  private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    void rollback_if_open() noexcept;

    Connection* connection_;
    bool finished_ = false;
};

}  // namespace karvo::core::sqlite
