#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::core::json {

// Appends `text` as a JSON string: quotation mark and backslash escaped, control characters as
// \b \t \n \f \r or \u00xx (lower-case hex), everything else raw UTF-8. Invalid UTF-8 is
// replaced by U+FFFD, one per maximal ill-formed subsequence.
void append_string(std::string& out, std::string_view text);

// Shortest decimal digits that read back to the same double. Zero and magnitudes in
// [1e-5, 1e16) are written plainly with ".0" on integral values; the rest as "1e16", "1.5e-7".
// Not-a-number and the infinities are written as null.
void append_float(std::string& out, double value);
std::string float_text(double value);

void append_uint(std::string& out, std::uint64_t value);
void append_int(std::string& out, std::int64_t value);

// Compact text of a JSON value: no white space; `json` keys come out in byte order, `ordered_json`
// keys in the order they were set (records in declared order).
std::string write_compact(const nlohmann::json& value);
std::string write_compact(const nlohmann::ordered_json& value);

// Pretty text for data files: two spaces per level, ": " between key and value.
std::string write_pretty(const nlohmann::json& value);
std::string write_pretty(const nlohmann::ordered_json& value);

// Streaming compact writer for records written directly in declared order. Commas between
// members and elements are placed automatically.
class CompactWriter {
  public:
    CompactWriter& begin_object();
    CompactWriter& end_object();
    CompactWriter& begin_array();
    CompactWriter& end_array();
    // The member name; the next call writes its value.
    CompactWriter& key(std::string_view name);

    CompactWriter& string(std::string_view text);
    CompactWriter& uint(std::uint64_t value);
    CompactWriter& integer(std::int64_t value);
    CompactWriter& number(double value);
    CompactWriter& boolean(bool value);
    CompactWriter& null();
    // An already written JSON text, taken as one value.
    CompactWriter& raw(std::string_view json_text);

    // Room for at least `bytes` of text, so that a large answer is not copied as it grows.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

  private:
    void before_value();

    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool after_key_ = false;
};

}  // namespace karvo::core::json
