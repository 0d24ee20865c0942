/*
 * Turns values into JSON text in two ways: nlohmann::json trees go through one recursive writer,
 * and CompactWriter takes streaming calls. Both paths share the scalar appenders. append_string
 * escapes texts, copying plain ASCII straight through and repairing invalid UTF-8 first;
 * append_float prints the shortest round-trip digits in plain or exponent form; the integer
 * appenders use to_chars. write_value indents only when `indent` is positive, so indent 0 gives
 * the compact form and 2 the pretty one. CompactWriter keeps a stack of per-container flags to
 * place commas and expects each key to be followed by exactly one value.
 */
#include "core/json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/unicode.hpp"

namespace karvo::core::json {

namespace {

// `depth` is the nesting level of `v`, so its elements go on lines at depth + 1 and the closing
// bracket goes back at depth. For example, [1] written pretty at depth 0 gives "[\n  1\n]".
template <class Json>
void write_value(std::string& out, const Json& v, int indent, int depth) {
    using T = nlohmann::json::value_t;
    const auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level * indent), ' ');
    };
    switch (v.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            return;
        case T::boolean:
            out += v.template get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            append_int(out, v.template get<std::int64_t>());
            return;
        case T::number_unsigned:
            append_uint(out, v.template get<std::uint64_t>());
            return;
        case T::number_float:
            append_float(out, v.template get<double>());
            return;
        case T::string:
            append_string(out, v.template get_ref<const std::string&>());
            return;
        case T::binary: {
            // Not produced by this system; written as its bytes for completeness.
            out.push_back('[');
            bool first = true;
            for (auto byte : v.get_binary()) {
                if (!first) out.push_back(',');
                first = false;
                append_uint(out, byte);
            }
            out.push_back(']');
            return;
        }
        case T::array: {
            // Empty containers stay on one line even when pretty; without this check the closing
            // newline would give "[\n]".
            if (v.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                if (indent > 0) newline(depth + 1);
                write_value(out, e, indent, depth + 1);
            }
            if (indent > 0) newline(depth);
            out.push_back(']');
            return;
        }
        case T::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            // Keys come in the container's own iteration order: sorted for nlohmann::json,
            // insertion order for ordered_json.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                if (indent > 0) newline(depth + 1);
                append_string(out, it.key());
                out.push_back(':');
                // The pretty form puts one space after the colon; the compact form puts none.
                if (indent > 0) out.push_back(' ');
                write_value(out, it.value(), indent, depth + 1);
            }
            if (indent > 0) newline(depth);
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

namespace {

// `text` is valid UTF-8. Runs of bytes that need no escape are copied at once.
void append_valid_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // `run` is the start of the pending stretch of bytes that need no escape; each escaped byte
    // flushes that stretch and starts a new one just after itself.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above, and DEL, pass through unchanged, since the text is valid UTF-8
        // here.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    // Flushes the tail after the last escaped byte, or the whole text when nothing was escaped.
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    // Printable ASCII without quote or backslash (member names, ids, most values) is copied as
    // it is: one pass and one append instead of validation, then the escape scan.
    const bool plain = std::ranges::all_of(text, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    });
    // The plain path grows the buffer once for both quotes and the body. memcpy is skipped for
    // empty text, whose data pointer may be null, so "" still yields two quote marks.
    if (plain) {
        const std::size_t at = out.size();
        out.resize(at + text.size() + 2);
        char* to = out.data() + at;
        to[0] = '"';
        if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
        to[text.size() + 1] = '"';
        return;
    }
    if (is_valid_utf8(text)) {
        append_valid_string(out, text);
    } else {
        // Invalid UTF-8 is first repaired into a new valid string, which is then escaped the same
        // way.
        append_valid_string(out, to_valid_utf8(text));
    }
}

void append_float(std::string& out, double value) {
    // NaN and the infinities have no JSON number form, so they become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero is handled apart because to_chars would give "0e+00"; the sign of -0.0 is kept.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: "d[.ddd]e[-]x".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string_view mant = sci.substr(0, sci.find('e'));
    // The exponent is read from the view: to_chars writes no terminating zero.
    int exp = 0;
    const std::string_view exp_text = sci.substr(sci.find('e') + 1);
    // from_chars accepts no leading '+', so it is skipped; negative exponents parse with their
    // '-'.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0),
                    exp_text.data() + exp_text.size(), exp);
    const bool negative = mant.front() == '-';
    if (negative) mant.remove_prefix(1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);

    if (negative) out.push_back('-');
    // `exp` is the number of digits before the point minus one. For 1234.5, "1.2345e+03" gives
    // digits 12345, exp 3 and int_len 4, written as "1234.5". For 100, digits "1" are padded to
    // "100.0". For 0.00012, "1.2e-04" becomes "0." plus three zeros plus "12".
    if (exp >= -5 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out.push_back('.');
                out.append(digits, int_len);
            }
        }
        return;
    }
    // Outside [1e-5, 1e16) the exponent form has no '+' and no padding: 1.5e-7 gives "1.5e-7" and
    // 1e16 gives "1e16".
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exp);
}

std::string float_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

void append_uint(std::string& out, std::uint64_t value) {
    // 24 bytes hold the longest 64-bit text: 20 digits for the largest unsigned value, or a sign
    // plus 19 digits for the smallest signed one.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_int(std::string& out, std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string write_compact(const nlohmann::json& value) {
    std::string out;
    write_value(out, value, 0, 0);
    return out;
}

std::string write_compact(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value, 0, 0);
    return out;
}

std::string write_pretty(const nlohmann::json& value) {
    std::string out;
    write_value(out, value, 2, 0);
    return out;
}

std::string write_pretty(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value, 2, 0);
    return out;
}

// Runs before every value and key. A value right after a key follows the colon directly; otherwise
// a comma goes before each item but the first of the open container, and nothing is added at top
// level.
void CompactWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_.push_back(',');
        first_.back() = false;
    }
}

CompactWriter& CompactWriter::begin_object() {
    before_value();
    out_.push_back('{');
    first_.push_back(true);
    return *this;
}

// Closing does not reset after_key_, so a key must get its value before the container ends.
CompactWriter& CompactWriter::end_object() {
    out_.push_back('}');
    if (!first_.empty()) first_.pop_back();
    return *this;
}

CompactWriter& CompactWriter::begin_array() {
    before_value();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
}

CompactWriter& CompactWriter::end_array() {
    out_.push_back(']');
    if (!first_.empty()) first_.pop_back();
    return *this;
}

// Keys go through before_value too, so the comma between members is written before the key, not
// before its value.
CompactWriter& CompactWriter::key(std::string_view name) {
    before_value();
    append_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

CompactWriter& CompactWriter::string(std::string_view text) {
    before_value();
    append_string(out_, text);
    return *this;
}

CompactWriter& CompactWriter::uint(std::uint64_t value) {
    before_value();
    append_uint(out_, value);
    return *this;
}

CompactWriter& CompactWriter::integer(std::int64_t value) {
    before_value();
    append_int(out_, value);
    return *this;
}

CompactWriter& CompactWriter::number(double value) {
    before_value();
    append_float(out_, value);
    return *this;
}

CompactWriter& CompactWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    return *this;
}

CompactWriter& CompactWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

// The text is appended unchecked; it must be one complete JSON value for the output to stay valid
// JSON.
CompactWriter& CompactWriter::raw(std::string_view json_text) {
    before_value();
    out_ += json_text;
    return *this;
}

}  // namespace karvo::core::json
