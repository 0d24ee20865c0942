/*
 * Serialises JSON trees to text by a recursive walk. append_value descends objects and arrays,
 * sends strings through append_json_string, which repairs invalid UTF-8 and escapes control bytes,
 * and sends floats through append_float. Indent 0 gives the compact form and indent 2 the pretty
 * form. Timestamps are formatted by the core helpers.
 */
#include "src/http/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

void append_float(std::string& out, double value) {
    // NaN and the infinities have no JSON form, so they become null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0.0) {
        // Zero keeps its sign and a ".0" so that it reads back as a float.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]xx".
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that round-trip. For
    // example, 1234.5 gives "1.2345e+03", which yields the digits "12345" and the exponent 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    const bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    if (negative) out += '-';
    const double magnitude = std::fabs(value);
    // Magnitudes in [1e-5, 1e16) are written in plain decimal. For 1234.5, n is 5 and the exponent
    // 3 is below 4, so the output is "1234.5". For 1000, the digits are "1" and the exponent is 3,
    // giving "1000.0". For 0.00123 the exponent is -3, giving "0.00123".
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        const int n = static_cast<int>(digits.size());
        if (exponent >= n - 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
            out += ".0";
        } else if (exponent >= 0) {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    // Outside that range the output stays scientific with a bare exponent: 1e20 gives "1e20" and
    // 1.5e-7 gives "1.5e-7", because std::to_string adds no plus sign and no leading zeros.
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
}

template <class Int>
void append_int(std::string& out, Int value) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

template <class Json>
void append_value(std::string& out, const Json& v, int indent, int level) {
    // In pretty form each member or item goes on its own line, indented by indent*level spaces,
    // and the closing bracket returns to the parent's level.
    const auto newline = [&](int lvl) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * lvl), ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            // Empty containers stay on one line as "{}" or "[]", even in pretty form.
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            // Members come out in the tree's own iteration order, so the key order depends on the
            // Json type passed.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (indent > 0) newline(level + 1);
                append_json_string(out, it.key());
                out += indent > 0 ? ": " : ":";
                append_value(out, it.value(), indent, level + 1);
            }
            if (indent > 0) newline(level);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                if (indent > 0) newline(level + 1);
                append_value(out, item, indent, level + 1);
            }
            if (indent > 0) newline(level);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            append_json_string(out, v.template get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::number_integer:
            append_int(out, v.template get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            append_int(out, v.template get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::number_float:
            append_float(out, v.template get<double>());
            return;
        // Null, discarded and binary values are all written as null.
        default:  // null, discarded, binary
            out += "null";
            return;
    }
}

template <class Json>
std::string write(const Json& v, int indent) {
    std::string out;
    append_value(out, v, indent, 0);
    return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string repaired;
    if (!core::is_valid_utf8(text)) {
        repaired = core::to_valid_utf8(text);
        text = repaired;
    }
    out += '"';
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        text.remove_prefix(1);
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
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string json_float_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

std::string write_json(const JsonValue& value) {
    return write(value, 0);
}
std::string write_json(const JsonRecord& record) {
    return write(record, 0);
}
std::string write_json_pretty(const JsonRecord& record) {
    return write(record, 2);
}
std::string write_json_pretty(const JsonValue& value) {
    return write(value, 2);
}

std::string json_time_text(const core::Timestamp& t) {
    return core::rfc3339_text(t);
}
std::string json_time_seconds_text(const core::Timestamp& t) {
    return core::time_text(t);
}

}  // namespace karvo
