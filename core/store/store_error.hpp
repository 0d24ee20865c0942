#pragma once

#include <expected>
#include <string>
#include <variant>

#include "core/store/sqlite.hpp"

namespace karvo::core {

// The error of every world-store operation: the database library's own error, passed up
// unchanged, or a text composed by the store.
struct StoreError {
    using Sqlite = sqlite::Error;
    struct Message {
        std::string text;
    };

    std::variant<Sqlite, Message> kind;

    static StoreError message(std::string text) { return StoreError{Message{std::move(text)}}; }

    bool is_sqlite() const { return std::holds_alternative<Sqlite>(kind); }
    // The text as callers print it: the message, or the library's own text.
    const std::string& text() const;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// Lifts a library result into a store result.
template <class T>
StoreResult<T> lift(sqlite::Result<T>&& result) {
    if (!result) return std::unexpected(StoreError{std::move(result.error())});
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace karvo::core
