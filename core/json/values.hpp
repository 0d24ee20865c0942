#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/timestamp.hpp"
#include "core/json/fn_ref.hpp"
#include "core/json/reader.hpp"

namespace karvo::core::json {

// Each reader takes the next value of the text into `out`. The expectation texts of the
// messages are "a string", "a boolean", "u16", "u32", "u64", "i64", "f64", "unit",
// "a sequence", "a map".
Status read_string(Reader& r, std::string& out);
Status read_bool(Reader& r, bool& out);
Status read_u8(Reader& r, std::uint8_t& out);
Status read_u16(Reader& r, std::uint16_t& out);
Status read_u32(Reader& r, std::uint32_t& out);
Status read_u64(Reader& r, std::uint64_t& out);
Status read_i64(Reader& r, std::int64_t& out);
Status read_f64(Reader& r, double& out);
// The literal null.
Status read_null(Reader& r);
// A string holding an RFC 3339 date-time with any offset, taken as UTC.
Status read_date_time(Reader& r, Timestamp& out);
// Any value, syntax checked and dropped.
Status skip_value(Reader& r);

// An array, each element read by `element`.
Status read_elements(Reader& r, FnRef<Status(Reader&)> element);
// An object whose keys are free texts, each value read by `value` (given the key).
Status read_members(Reader& r, FnRef<Status(std::string key, Reader&)> value);

// Null gives nothing; anything else is read by `inner`.
template <class T, class F>
Status read_optional(Reader& r, std::optional<T>& out, F&& inner) {
    if (r.peek() == 'n') {
        r.bump();
        if (auto s = r.parse_ident("ull"); !s) return s;
        out.reset();
        return {};
    }
    T value{};
    if (auto s = inner(r, value); !s) return s;
    out = std::move(value);
    return {};
}

template <class T, class F>
Status read_array(Reader& r, std::vector<T>& out, F&& element) {
    out.clear();
    return read_elements(r, [&](Reader& rr) -> Status {
        T value{};
        if (auto s = element(rr, value); !s) return s;
        out.push_back(std::move(value));
        return {};
    });
}

inline Status read_string_array(Reader& r, std::vector<std::string>& out) {
    return read_array(r, out, read_string);
}

// An object of text keys; when a key repeats, the later value replaces the earlier one.
template <class V, class F>
Status read_map(Reader& r, std::map<std::string, V>& out, F&& value) {
    out.clear();
    return read_members(r, [&](std::string key, Reader& rr) -> Status {
        V v{};
        if (auto s = value(rr, v); !s) return s;
        out.insert_or_assign(std::move(key), std::move(v));
        return {};
    });
}

// Records: a JSON object of named fields, or an array of the fields in declared order.
enum class FieldRule : std::uint8_t {
    Required,   // must be present
    Optional,   // may be left out of an object (the record keeps its empty value)
    Defaulted,  // may be left out of an object and off the end of an array
};
enum class UnknownKeys : std::uint8_t { Ignore, Refuse };

struct FieldSpec {
    std::string_view name;
    FieldRule rule = FieldRule::Required;
};

struct RecordSpec {
    // The expectation text: "struct Settings", "struct variant Attribute::Mac".
    std::string_view expecting;
    std::span<const FieldSpec> fields;
    UnknownKeys unknown = UnknownKeys::Ignore;
};

// Reads one record. `read_field(i, r)` reads the value of field i into the caller's record;
// fields left out keep whatever the caller's record held. Faults: "missing field `x`" (first
// missing in declared order), "duplicate field `x`", "unknown field `x`, expected ...",
// "invalid length N, expected {expecting} with K elements", "trailing characters" for an
// array with values past the last field, "invalid type: ..., expected {expecting}".
Status read_record(Reader& r, const RecordSpec& spec,
                   FnRef<Status(std::size_t index, Reader&)> read_field);

// An externally tagged value: a string naming a variant (`unit(i)` decides whether that is
// allowed) or an object with one member whose name is the variant and whose value is read by
// `body(i, r)`. Unknown names fail with "unknown variant `x`, expected ...".
Status read_tagged(Reader& r, std::span<const std::string_view> names,
                   FnRef<Status(std::size_t index)> unit,
                   FnRef<Status(std::size_t index, Reader&)> body);

// A word of a closed set: "Word" or {"Word":null}.
Status read_unit_variant(Reader& r, std::span<const std::string_view> names, std::size_t& index);

// A word of a closed set written as a JSON string only, matched byte for byte. Another text
// fails with "unknown variant"; a value of another type with "invalid type: ..., expected
// {expecting}" (a fault of shape, not of syntax).
Status read_word(Reader& r, std::span<const std::string_view> names, std::string_view expecting,
                 std::size_t& index);

// Reads a whole document: one value read by `read`, then only white space.
Status read_document(std::string_view text, FnRef<Status(Reader&)> read);

// A whole document read into a new record by `read(r, record)`; no partial record escapes.
template <class T, class F>
Result<T> read_document_as(std::string_view text, F&& read) {
    T out{};
    auto s = read_document(text, [&](Reader& r) -> Status { return read(r, out); });
    if (!s) return std::unexpected(std::move(s.error()));
    return out;
}

// The same for a body that must be a JSON object (the record reader also takes the array form
// of a record): nothing when the text is no object or does not read.
template <class T, class F>
std::optional<T> read_object_document_as(std::string_view text, F&& read) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
    auto record = read_document_as<T>(text, std::forward<F>(read));
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace karvo::core::json
