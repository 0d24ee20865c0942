/*
 * Implements a JSON reader over a text buffer, together with the error values it reports. Reader
 * keeps a byte position pos_ into text_ and a nesting count depth_. peek skips white space without
 * consuming, and the parse_* methods consume from pos_ onward, so callers peek first and then call
 * the parser for what they saw. Container readers walk arrays and objects with next_element,
 * next_key, parse_key and object_colon, and finish with end_array, end_object or end_document.
 * Errors built by the free helpers carry no position until Reader::place stamps one on them.
 */
#include "core/json/reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/json/writer.hpp"

namespace karvo::core::json {

namespace {

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";

// Encodes one code point as UTF-8 without checking it. parse_escape passes at most 0x10FFFF, the
// largest surrogate-pair result. For example, 0xE9 becomes the two bytes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Unplaced, with line and column zero, so text() prints the message alone until Reader::place adds
// a position.
ReadError data_error(std::string message) {
    return ReadError{ErrorCategory::Data, std::move(message), 0, 0, false};
}

}  // namespace

std::string ReadError::text() const {
    if (!placed) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

ReadError invalid_type(std::string_view unexpected, std::string_view expected) {
    return data_error(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

ReadError invalid_value(std::string_view unexpected, std::string_view expected) {
    return data_error(fmt::format("invalid value: {}, expected {}", unexpected, expected));
}

ReadError invalid_length(std::size_t given, std::string_view expected) {
    return data_error(fmt::format("invalid length {}, expected {}", given, expected));
}

ReadError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
    if (expected.empty())
        return data_error(fmt::format("unknown variant `{}`, there are no variants", name));
    return data_error(fmt::format("unknown variant `{}`, expected {}", name, one_of(expected)));
}

ReadError unknown_field(std::string_view name, std::span<const std::string_view> expected) {
    if (expected.empty())
        return data_error(fmt::format("unknown field `{}`, there are no fields", name));
    return data_error(fmt::format("unknown field `{}`, expected {}", name, one_of(expected)));
}

ReadError missing_field(std::string_view name) {
    return data_error(fmt::format("missing field `{}`", name));
}

ReadError duplicate_field(std::string_view name) {
    return data_error(fmt::format("duplicate field `{}`", name));
}

ReadError custom_error(std::string message) {
    return data_error(std::move(message));
}

// Callers handle an empty list themselves. One name gives `a`, two give `a` or `b`, and more give
// one of `a`, `b`, `c`.
std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unexpected_string(std::string_view text) {
    std::string out = "string \"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

// Floats go through float_text, so messages show the same digits the writer produces.
std::string Number::unexpected() const {
    switch (kind) {
        case Kind::Unsigned:
            return fmt::format("integer `{}`", u);
        case Kind::Signed:
            return fmt::format("integer `{}`", i);
        case Kind::Float:
            break;
    }
    return fmt::format("floating point `{}`", float_text(f));
}

// Skips only the four JSON white-space bytes and leaves pos_ on the returned byte, so the caller
// still has to consume it. nullopt means the text is used up.
std::optional<unsigned char> Reader::peek() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++pos_;
    }
    return std::nullopt;
}

ReadError Reader::at(std::size_t index, ErrorCategory category, std::string_view message) const {
    ReadError e{category, std::string(message), 1, 0, true};
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++e.line;
            line_start = i + 1;
        }
    }
    e.column = index - line_start;
    return e;
}

// Parsers consume a byte before rejecting it, so pos_ is just past that byte and the column names
// it.
ReadError Reader::error(ErrorCategory category, std::string_view message) const {
    return at(pos_, category, message);
}

// After peek(), pos_ sits on the byte, so one is added to name it by the same 1-based column that
// error() would give after consuming it. At the end of the text, pos_ is used as it is.
ReadError Reader::peek_error(ErrorCategory category, std::string_view message) const {
    return at(pos_ < text_.size() ? pos_ + 1 : pos_, category, message);
}

// An error that already has a position keeps it, so a nested failure reports where it happened,
// not where it surfaced.
ReadError Reader::place(ReadError e) const {
    if (e.placed) return e;
    ReadError p = at(pos_, e.category, e.message);
    return p;
}

// Checks the rest of a literal whose first byte the caller has consumed. Each byte is consumed
// before the comparison, so a mismatch is reported at that byte's own column.
Status Reader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofValue));
        const char c = text_[pos_++];
        if (c != expected) return std::unexpected(error(ErrorCategory::Syntax, "expected ident"));
    }
    return {};
}

Status Reader::parse_escape(std::string& out) {
    if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofString));
    const char c = text_[pos_++];
    switch (c) {
        case '"':
            out.push_back('"');
            return {};
        case '\\':
            out.push_back('\\');
            return {};
        case '/':
            out.push_back('/');
            return {};
        case 'b':
            out.push_back('\b');
            return {};
        case 'f':
            out.push_back('\f');
            return {};
        case 'n':
            out.push_back('\n');
            return {};
        case 'r':
            out.push_back('\r');
            return {};
        case 't':
            out.push_back('\t');
            return {};
        case 'u':
            break;
        default:
            return std::unexpected(error(ErrorCategory::Syntax, "invalid escape"));
    }
    const auto hex4 = [&]() -> Result<std::uint32_t> {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofString));
            const int h = ascii::hex_value(static_cast<unsigned char>(text_[pos_++]));
            if (h < 0) return std::unexpected(error(ErrorCategory::Syntax, "invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        return v;
    };
    auto first = hex4();
    if (!first) return std::unexpected(std::move(first.error()));
    std::uint32_t cp = *first;
    // A trailing surrogate cannot come first.
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return std::unexpected(error(ErrorCategory::Syntax, "invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofString));
        if (text_.substr(pos_, 2) != "\\u")
            return std::unexpected(
                error(ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
        pos_ += 2;
        auto second = hex4();
        if (!second) return std::unexpected(std::move(second.error()));
        if (*second < 0xDC00 || *second > 0xDFFF)
            return std::unexpected(
                error(ErrorCategory::Syntax, "lone leading surrogate in hex escape"));
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
}

// Expects pos_ just past the opening quotation mark and leaves it just past the closing one.
// Escapes are decoded into out, while raw bytes are copied in runs.
Result<std::string> Reader::parse_string() {
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofString));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            ++pos_;
            if (auto s = parse_escape(out); !s) return std::unexpected(std::move(s.error()));
            continue;
        }
        // The control byte is consumed first so that error() names it.
        if (c < 0x20) {
            ++pos_;
            return std::unexpected(error(ErrorCategory::Syntax,
                                         "control character (\\u0000-\\u001F) found while "
                                         "parsing a string"));
        }
        if (c >= 0x80) {
            // A run of non-ASCII bytes is whole UTF-8 sequences exactly when it is valid.
            std::size_t end = pos_;
            while (end < text_.size() && static_cast<unsigned char>(text_[end]) >= 0x80) ++end;
            const std::string_view run = text_.substr(pos_, end - pos_);
            // The error names the run's first byte, not the exact bad byte inside the run.
            if (!is_valid_utf8(run)) {
                ++pos_;
                return std::unexpected(error(ErrorCategory::Syntax, "invalid unicode code point"));
            }
            out.append(run);
            pos_ = end;
            continue;
        }
        // A run of plain ASCII bytes is taken whole.
        std::size_t end = pos_ + 1;
        while (end < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[end]);
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
            ++end;
        }
        out.append(text_.data() + pos_, end - pos_);
        pos_ = end;
    }
}

// Follows the JSON number grammar: an optional minus, then either a lone 0 or a digit 1 to 9
// followed by digits. An optional fraction and an optional exponent may follow, each needing at
// least one digit. Integer digits are accumulated while scanning; a fraction or exponent only sets
// is_float, and the whole token is converted at the end.
Result<Number> Reader::parse_number() {
    const std::size_t start = pos_;
    const bool negative = pos_ < text_.size() && text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofValue));
    const auto first = static_cast<unsigned char>(text_[pos_++]);
    std::uint64_t value = 0;
    bool overflow = false;
    // A leading zero may not be followed by another digit: "01" fails, while "0" and "0.5" do not.
    if (first == '0') {
        if (pos_ < text_.size() && ascii::is_digit(static_cast<unsigned char>(text_[pos_])))
            return std::unexpected(peek_error(ErrorCategory::Syntax, "invalid number"));
    } else if (first >= '1' && first <= '9') {
        value = first - '0';
        while (pos_ < text_.size() && ascii::is_digit(static_cast<unsigned char>(text_[pos_]))) {
            const unsigned d = static_cast<unsigned char>(text_[pos_++]) - '0';
            // Once value*10+d would pass UINT64_MAX, the digits are still consumed but value stops
            // growing, and the number takes the float path. 18446744073709551615 fits;
            // 18446744073709551616 overflows.
            if (value > (UINT64_MAX - d) / 10) overflow = true;
            if (!overflow) value = value * 10 + d;
        }
    } else {
        return std::unexpected(error(ErrorCategory::Syntax, "invalid number"));
    }
    bool is_float = false;
    long long exponent = 0;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        is_float = true;
        if (pos_ >= text_.size()) return std::unexpected(peek_error(ErrorCategory::Eof, kEofValue));
        if (!ascii::is_digit(static_cast<unsigned char>(text_[pos_])))
            return std::unexpected(peek_error(ErrorCategory::Syntax, "invalid number"));
        while (pos_ < text_.size() && ascii::is_digit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        is_float = true;
        bool exp_negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            exp_negative = text_[pos_] == '-';
            ++pos_;
        }
        if (pos_ >= text_.size()) return std::unexpected(error(ErrorCategory::Eof, kEofValue));
        if (!ascii::is_digit(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
            return std::unexpected(error(ErrorCategory::Syntax, "invalid number"));
        }
        while (pos_ < text_.size() && ascii::is_digit(static_cast<unsigned char>(text_[pos_]))) {
            // The exponent stops growing near 100000, far beyond any double, so the long long
            // cannot overflow; it only feeds the range decision below.
            if (exponent < 100000) exponent = exponent * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        if (exp_negative) exponent = -exponent;
    }

    Number n;
    if (!is_float && !overflow) {
        if (!negative) {
            n.kind = Number::Kind::Unsigned;
            n.u = value;
            return n;
        }
        // Magnitudes up to 2^63 fit in int64. 2^63 itself is written as INT64_MIN directly, since
        // negating it as an int64 would overflow.
        if (value != 0 && value <= (std::uint64_t{1} << 63)) {
            n.kind = Number::Kind::Signed;
            n.i = value == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
            return n;
        }
        // "-0" and negatives past the 64-bit range are floats.
    }
    n.kind = Number::Kind::Float;
    const std::string_view digits = text_.substr(start, pos_ - start);
    double d = 0;
    // from_chars is given the whole token, minus sign included, and reads the fraction and
    // exponent itself.
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the decimal magnitude.
        long long magnitude = exponent;
        // magnitude is the exponent plus the count of integer digits after any leading zeros.
        // "1e400" gives 401 and is an error; "1e-400" gives -399 and "0.5e-400" gives -400, and
        // both become zero.
        std::size_t k = negative ? 1 : 0;
        while (k < digits.size() && digits[k] == '0') ++k;
        long long int_digits = 0;
        while (k < digits.size() && ascii::is_digit(static_cast<unsigned char>(digits[k]))) {
            ++int_digits;
            ++k;
        }
        magnitude += int_digits;
        if (magnitude > 0)
            return std::unexpected(error(ErrorCategory::Syntax, "number out of range"));
        d = 0;
    }
    if (!std::isfinite(d))
        return std::unexpected(error(ErrorCategory::Syntax, "number out of range"));
    // Reapplying the sign keeps negative zero, both for "-0" and for a negative underflow, where d
    // was reset to a plain 0.
    n.f = negative ? -std::fabs(d) : d;
    return n;
}

// Skips one whole value while checking its syntax, without building anything. Nesting is tracked
// on an explicit stack of open brackets instead of by recursion. Each pass reads one value, then
// closes finished containers until one needs another element or the stack is empty.
Status Reader::skip_value() {
    std::vector<char> stack;
    while (true) {
        // A value starts here.
        auto c = peek();
        if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofValue));
        bool opened = false;
        switch (*c) {
            case 'n':
                ++pos_;
                if (auto s = parse_ident("ull"); !s) return s;
                break;
            case 't':
                ++pos_;
                if (auto s = parse_ident("rue"); !s) return s;
                break;
            case 'f':
                ++pos_;
                if (auto s = parse_ident("alse"); !s) return s;
                break;
            case '"': {
                ++pos_;
                if (auto s = parse_string(); !s) return std::unexpected(std::move(s.error()));
                break;
            }
            case '[': {
                ++pos_;
                auto next = peek();
                if (next == ']') {
                    ++pos_;
                } else {
                    stack.push_back('[');
                    opened = true;
                }
                break;
            }
            case '{': {
                ++pos_;
                auto next = peek();
                if (next == '}') {
                    ++pos_;
                    break;
                }
                if (!next) return std::unexpected(peek_error(ErrorCategory::Eof, kEofObject));
                if (*next != '"')
                    return std::unexpected(
                        peek_error(ErrorCategory::Syntax, "key must be a string"));
                ++pos_;
                if (auto s = parse_string(); !s) return std::unexpected(std::move(s.error()));
                // For an object, the first key and its colon are consumed here, so the next pass
                // reads the member's value.
                if (auto s = object_colon(); !s) return s;
                stack.push_back('{');
                opened = true;
                break;
            }
            default:
                if (*c == '-' || ascii::is_digit(*c)) {
                    if (auto s = parse_number(); !s) return std::unexpected(std::move(s.error()));
                    break;
                }
                return std::unexpected(peek_error(ErrorCategory::Syntax, "expected value"));
        }
        if (opened) continue;
        // After a value: close containers until one wants another value.
        bool want_value = false;
        // Closes every container that is complete: after the 2 in [[1,2]], both closing brackets
        // are consumed in this loop.
        while (!stack.empty() && !want_value) {
            auto n = peek();
            if (stack.back() == '[') {
                if (!n) return std::unexpected(peek_error(ErrorCategory::Eof, kEofList));
                if (*n == ']') {
                    ++pos_;
                    stack.pop_back();
                } else if (*n == ',') {
                    ++pos_;
                    if (peek() == ']')
                        return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
                    want_value = true;
                } else {
                    return std::unexpected(
                        peek_error(ErrorCategory::Syntax, "expected `,` or `]`"));
                }
            } else {
                if (!n) return std::unexpected(peek_error(ErrorCategory::Eof, kEofObject));
                if (*n == '}') {
                    ++pos_;
                    stack.pop_back();
                } else if (*n == ',') {
                    ++pos_;
                    auto k = peek();
                    if (!k) return std::unexpected(peek_error(ErrorCategory::Eof, kEofValue));
                    if (*k == '}')
                        return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
                    if (*k != '"')
                        return std::unexpected(
                            peek_error(ErrorCategory::Syntax, "key must be a string"));
                    ++pos_;
                    if (auto s = parse_string(); !s) return std::unexpected(std::move(s.error()));
                    if (auto s = object_colon(); !s) return s;
                    want_value = true;
                } else {
                    return std::unexpected(
                        peek_error(ErrorCategory::Syntax, "expected `,` or `}`"));
                }
            }
        }
        // A top-level scalar returns after one pass; a container returns after its last closing
        // bracket.
        if (stack.empty()) return {};
    }
}

// Builds the invalid-type error for the value at pos_. Scalars are consumed so their text can be
// shown, which places the error just after them; [ and { are named without being consumed. A
// syntax error met while scanning the scalar is returned instead of the type error.
ReadError Reader::invalid_type_here(std::string_view expected) {
    auto c = peek();
    if (!c) return peek_error(ErrorCategory::Eof, kEofValue);
    std::string unexpected;
    switch (*c) {
        case 'n':
            ++pos_;
            if (auto s = parse_ident("ull"); !s) return std::move(s.error());
            unexpected = "null";
            break;
        case 't':
            ++pos_;
            if (auto s = parse_ident("rue"); !s) return std::move(s.error());
            unexpected = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (auto s = parse_ident("alse"); !s) return std::move(s.error());
            unexpected = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            auto s = parse_string();
            if (!s) return std::move(s.error());
            unexpected = unexpected_string(*s);
            break;
        }
        case '[':
            unexpected = "sequence";
            break;
        case '{':
            unexpected = "map";
            break;
        default:
            if (*c == '-' || ascii::is_digit(*c)) {
                auto n = parse_number();
                if (!n) return std::move(n.error());
                unexpected = n->unexpected();
                break;
            }
            return peek_error(ErrorCategory::Syntax, "expected value");
    }
    return place(invalid_type(unexpected, expected));
}

// Fails once depth_ has reached kMaxDepth, pointing at the peeked byte; otherwise it counts one
// more level.
Status Reader::enter() {
    if (depth_ >= kMaxDepth)
        return std::unexpected(peek_error(ErrorCategory::Syntax, "recursion limit exceeded"));
    ++depth_;
    return {};
}

// first starts out true. The first call returns true without consuming anything, so a leading
// comma in [,1] reaches the element reader, which reports expected value. Later calls require a
// comma before each element. At ] the method returns false without consuming the bracket.
Result<bool> Reader::next_element(bool& first) {
    auto c = peek();
    if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofList));
    if (*c == ']') return false;
    if (*c == ',' && !first) {
        ++pos_;
        auto n = peek();
        if (!n) return std::unexpected(peek_error(ErrorCategory::Eof, kEofValue));
        if (*n == ']') return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
        return true;
    }
    if (first) {
        first = false;
        return true;
    }
    return std::unexpected(peek_error(ErrorCategory::Syntax, "expected `,` or `]`"));
}

// Same protocol as next_element, but it stops with pos_ on the key's opening quotation mark, which
// parse_key then consumes.
Result<bool> Reader::next_key(bool& first) {
    auto c = peek();
    if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofObject));
    if (*c == '}') return false;
    if (*c == ',' && !first) {
        ++pos_;
        c = peek();
        if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofValue));
        if (*c == '}') return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error(ErrorCategory::Syntax, "expected `,` or `}`"));
    }
    if (*c != '"')
        return std::unexpected(peek_error(ErrorCategory::Syntax, "key must be a string"));
    return true;
}

Result<std::string> Reader::parse_key() {
    ++pos_;  // the opening quotation mark
    return parse_string();
}

Status Reader::object_colon() {
    auto c = peek();
    if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofObject));
    if (*c != ':') return std::unexpected(peek_error(ErrorCategory::Syntax, "expected `:`"));
    ++pos_;
    return {};
}

// Closes an array when no more elements are expected, so anything but ] is an error. A comma
// followed by ] is reported as a trailing comma; a comma followed by another value is reported as
// trailing characters.
Status Reader::end_array() {
    auto c = peek();
    if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofList));
    if (*c == ']') {
        ++pos_;
        return {};
    }
    if (*c == ',') {
        ++pos_;
        if (peek() == ']')
            return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
    }
    return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing characters"));
}

// Any comma here counts as a trailing comma, even when another member follows it.
Status Reader::end_object() {
    auto c = peek();
    if (!c) return std::unexpected(peek_error(ErrorCategory::Eof, kEofObject));
    if (*c == '}') {
        ++pos_;
        return {};
    }
    if (*c == ',') return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing comma"));
    return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing characters"));
}

// Only white space may follow the top-level value.
Status Reader::end_document() {
    if (peek()) return std::unexpected(peek_error(ErrorCategory::Syntax, "trailing characters"));
    return {};
}

}  // namespace karvo::core::json
