/*
 * Tries for the database's write lock without waiting: the busy timeout is zero only around the
 * begin and is set back right after it, whatever the begin gave.
 */
#include "src/stores/write_when_free.hpp"

namespace karvo {

namespace sqlite = core::sqlite;

sqlite::Result<sqlite::Transaction> begin_write_now(sqlite::Connection& db, int busy_timeout_ms) {
    if (auto set = set_busy_timeout(db, 0); !set) return std::unexpected(std::move(set.error()));
    auto transaction = sqlite::Transaction::begin(db, sqlite::TransactionMode::Immediate);
    (void)set_busy_timeout(db, busy_timeout_ms);
    return transaction;
}

}  // namespace karvo
