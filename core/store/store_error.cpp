/*
 * Returns the library's message for a library error, else the composed text.
 */
#include "core/store/store_error.hpp"

namespace karvo::core {

const std::string& StoreError::text() const {
    if (const auto* sqlite = std::get_if<Sqlite>(&kind)) return sqlite->message;
    return std::get<Message>(kind).text;
}

}  // namespace karvo::core
