#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvo::core::json {

// Syntax and Eof: the text is not well-formed JSON (or has trailing characters); Data: the
// JSON is well-formed but does not fit the record being read.
enum class ErrorCategory : std::uint8_t { Syntax, Eof, Data };

// What a text that ends where a value should begin is told.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";

struct ReadError {
    ErrorCategory category = ErrorCategory::Data;
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
    bool placed = false;

    // "{message} at line {line} column {column}"
    std::string text() const;
};

template <class T>
using Result = std::expected<T, ReadError>;
using Status = std::expected<void, ReadError>;

// Faults of fitting JSON to a record. They are placed in the text by the reader that raised
// them, at the last byte it took.
ReadError invalid_type(std::string_view unexpected, std::string_view expected);
ReadError invalid_value(std::string_view unexpected, std::string_view expected);
ReadError invalid_length(std::size_t given, std::string_view expected);
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> expected);
ReadError unknown_field(std::string_view name, std::span<const std::string_view> expected);
ReadError missing_field(std::string_view name);
ReadError duplicate_field(std::string_view name);
ReadError custom_error(std::string message);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);
// `string "a\"b"` as the messages quote an offending text.
std::string unexpected_string(std::string_view text);

struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    // "integer `5`", "integer `-5`", "floating point `1.5`"
    std::string unexpected() const;
};

// Cursor over one JSON text with line and column positions. Columns count bytes; a fault is
// reported at the byte it concerns (or at the last byte read at the end of the text).
class Reader {
  public:
    static constexpr unsigned kMaxDepth = 128;

    explicit Reader(std::string_view text) : text_(text) {}

    // Skips white space; the next byte without taking it, or nothing at the end.
    std::optional<unsigned char> peek();
    // Takes one byte.
    void bump() { ++pos_; }

    ReadError error(ErrorCategory category, std::string_view message) const;
    ReadError peek_error(ErrorCategory category, std::string_view message) const;
    // Gives an unplaced error the position of the last byte taken.
    ReadError place(ReadError e) const;

    // After the first letter of a literal was taken: the rest of it ("ull", "rue", "alse").
    Status parse_ident(std::string_view rest);
    // After the opening quotation mark was taken: the decoded text up to the closing one.
    Result<std::string> parse_string();
    // The next byte is '-' or a digit (not yet taken).
    Result<Number> parse_number();
    // Skips one whole value of any kind, checking its syntax.
    Status skip_value();
    // Reads what stands at the next byte for an "invalid type" message expecting `expected`.
    // The result is the error to return: a syntax fault, or the placed type fault.
    ReadError invalid_type_here(std::string_view expected);

    // Nesting guard for containers read by the record readers.
    Status enter();
    void leave() { --depth_; }

    // Arrays: whether another element follows (the reader then stands on it).
    Result<bool> next_element(bool& first);
    // Objects: whether another member follows (the reader then stands on its key's quote).
    Result<bool> next_key(bool& first);
    Result<std::string> parse_key();
    Status object_colon();
    Status end_array();
    Status end_object();
    // Only white space may follow the document's value.
    Status end_document();

    std::size_t offset() const { return pos_; }

  private:
    ReadError at(std::size_t index, ErrorCategory category, std::string_view message) const;
    Status parse_escape(std::string& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
};

}  // namespace karvo::core::json
