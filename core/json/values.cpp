/*
 * Fits JSON text to typed values through a Reader. Each reader peeks past white space, reports an
 * end of text as an Eof fault, turns a wrong first byte into an invalid-type fault through
 * invalid_type_here, and otherwise takes the value. Containers pass the Reader's nesting guard
 * with enter and call leave once their inner reading ends. Records, tagged variants and words
 * match keys or strings against a list of names by index and hand each match to a callback.
 * read_document runs the top reader, places any fault still without a position, and then demands
 * the end of the text.
 */
#include "core/json/values.hpp"

#include <fmt/format.h>

#include <limits>

namespace karvo::core::json {

namespace {

// Wraps a fault for the Status and Result returns below, moving its message.
std::unexpected<ReadError> fail(ReadError e) {
    return std::unexpected(std::move(e));
}

// The next value must start with `open`; on success the container is entered and its
// opening byte taken.
Status open_container(Reader& r, unsigned char open, std::string_view expected) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c != open) return fail(r.invalid_type_here(expected));
    if (auto s = r.enter(); !s) return s;
    r.bump();
    return {};
}

// The closing byte is always looked for, also after a fault inside, so that a fault without a
// position gets the one after the container (or after what was read of it).
Status close_container(Reader& r, Status inner, bool array) {
    // leave comes first so the depth count falls back even when the closing byte is missing.
    r.leave();
    Status end = array ? r.end_array() : r.end_object();
    // An inner fault wins over a fault at the closing byte; place only positions a fault that has
    // none, so a missing field in {"a":1} is placed at the closing brace taken just before.
    if (!inner) return fail(r.place(std::move(inner.error())));
    return end;
}

// Only '-' or a digit may start a number; anything else, including a quoted "5", becomes an
// invalid-type fault naming `expected`.
Result<Number> number_here(Reader& r, std::string_view expected) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c != '-' && (*c < '0' || *c > '9')) return fail(r.invalid_type_here(expected));
    return r.parse_number();
}

// Unsigned numbers above `max` and every Signed number give invalid-value faults, and a Float
// gives an invalid-type fault; 300 read as u8 exceeds 255 and fails at its last digit, leaving
// `out` untouched.
Status read_uint(Reader& r, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    auto n = number_here(r, expected);
    if (!n) return fail(std::move(n.error()));
    switch (n->kind) {
        case Number::Kind::Unsigned:
            if (n->u > max) return fail(r.place(invalid_value(n->unexpected(), expected)));
            out = n->u;
            return {};
        case Number::Kind::Signed:
            return fail(r.place(invalid_value(n->unexpected(), expected)));
        case Number::Kind::Float:
            break;
    }
    return fail(r.place(invalid_type(n->unexpected(), expected)));
}

// Linear search giving the first index whose name matches exactly, or nothing.
std::optional<std::size_t> find_name(std::span<const std::string_view> names,
                                     std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

}  // namespace

Status read_string(Reader& r, std::string& out) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c != '"') return fail(r.invalid_type_here("a string"));
    r.bump();
    auto s = r.parse_string();
    if (!s) return fail(std::move(s.error()));
    out = std::move(*s);
    return {};
}

Status read_bool(Reader& r, bool& out) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c == 't' || *c == 'f') {
        r.bump();
        // `*c` still holds the peeked letter after bump, so it picks both the literal's rest and
        // the result; `out` is written only after the literal matched.
        if (auto s = r.parse_ident(*c == 't' ? "rue" : "alse"); !s) return s;
        out = *c == 't';
        return {};
    }
    return fail(r.invalid_type_here("a boolean"));
}

Status read_u8(Reader& r, std::uint8_t& out) {
    std::uint64_t v = 0;
    // The cast keeps the value, since read_uint already held it to at most UINT8_MAX.
    if (auto s = read_uint(r, UINT8_MAX, "u8", v); !s) return s;
    out = static_cast<std::uint8_t>(v);
    return {};
}

Status read_u16(Reader& r, std::uint16_t& out) {
    std::uint64_t v = 0;
    if (auto s = read_uint(r, UINT16_MAX, "u16", v); !s) return s;
    out = static_cast<std::uint16_t>(v);
    return {};
}

Status read_u32(Reader& r, std::uint32_t& out) {
    std::uint64_t v = 0;
    if (auto s = read_uint(r, UINT32_MAX, "u32", v); !s) return s;
    out = static_cast<std::uint32_t>(v);
    return {};
}

Status read_u64(Reader& r, std::uint64_t& out) {
    return read_uint(r, UINT64_MAX, "u64", out);
}

Status read_i64(Reader& r, std::int64_t& out) {
    auto n = number_here(r, "i64");
    if (!n) return fail(std::move(n.error()));
    switch (n->kind) {
        case Number::Kind::Unsigned:
            // An unsigned value above INT64_MAX, such as 9223372036854775808, is an invalid value
            // instead of wrapping to a negative number.
            if (n->u > static_cast<std::uint64_t>(INT64_MAX))
                return fail(r.place(invalid_value(n->unexpected(), "i64")));
            out = static_cast<std::int64_t>(n->u);
            return {};
        case Number::Kind::Signed:
            out = n->i;
            return {};
        case Number::Kind::Float:
            break;
    }
    return fail(r.place(invalid_type(n->unexpected(), "i64")));
}

// Every number kind is accepted; an integer beyond 2^53 may round to the nearest double, so
// 9007199254740993 becomes 9007199254740992.
Status read_f64(Reader& r, double& out) {
    auto n = number_here(r, "f64");
    if (!n) return fail(std::move(n.error()));
    switch (n->kind) {
        case Number::Kind::Unsigned:
            out = static_cast<double>(n->u);
            break;
        case Number::Kind::Signed:
            out = static_cast<double>(n->i);
            break;
        case Number::Kind::Float:
            out = n->f;
            break;
    }
    return {};
}

// Only the literal null fits; the name "unit" is what the invalid-type message expects.
Status read_null(Reader& r) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c == 'n') {
        r.bump();
        return r.parse_ident("ull");
    }
    return fail(r.invalid_type_here("unit"));
}

// The string is fully decoded before parse_rfc3339 sees it, so escapes are allowed; a rejected
// text is an invalid value placed at the closing quote.
Status read_date_time(Reader& r, Timestamp& out) {
    constexpr std::string_view kExpected = "an RFC 3339 date-time";
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c != '"') return fail(r.invalid_type_here(kExpected));
    r.bump();
    auto s = r.parse_string();
    if (!s) return fail(std::move(s.error()));
    auto t = parse_rfc3339(*s);
    if (!t) return fail(r.place(invalid_value(unexpected_string(*s), kExpected)));
    out = *t;
    return {};
}

Status skip_value(Reader& r) {
    return r.skip_value();
}

// The element callback must read one value per call; next_element handles the commas, and an empty
// array calls it zero times.
Status read_elements(Reader& r, FnRef<Status(Reader&)> element) {
    if (auto s = open_container(r, '[', "a sequence"); !s) return s;
    Status inner = [&]() -> Status {
        bool first = true;
        while (true) {
            auto more = r.next_element(first);
            if (!more) return fail(std::move(more.error()));
            if (!*more) return {};
            if (auto s = element(r); !s) return s;
        }
    }();
    return close_container(r, std::move(inner), true);
}

// Keys are handed over in order, decoded and moved; nothing here checks for repeated keys, so the
// callback sees each occurrence.
Status read_members(Reader& r, FnRef<Status(std::string key, Reader&)> value) {
    if (auto s = open_container(r, '{', "a map"); !s) return s;
    Status inner = [&]() -> Status {
        bool first = true;
        while (true) {
            auto more = r.next_key(first);
            if (!more) return fail(std::move(more.error()));
            if (!*more) return {};
            auto key = r.parse_key();
            if (!key) return fail(std::move(key.error()));
            if (auto s = r.object_colon(); !s) return s;
            if (auto s = value(std::move(*key), r); !s) return s;
        }
    }();
    return close_container(r, std::move(inner), false);
}

// Accepts a record in two shapes: an array whose element i fills field i, or an object whose keys
// are matched to field names, with unknown keys refused or skipped as spec.unknown says.
Status read_record(Reader& r, const RecordSpec& spec,
                   FnRef<Status(std::size_t index, Reader&)> read_field) {
    const auto fields = spec.fields;
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));

    if (*c == '[') {
        if (auto s = r.enter(); !s) return s;
        r.bump();
        Status inner = [&]() -> Status {
            bool first = true;
            // At most fields.size() elements are read here; anything after the last field is left
            // to end_array in close_container.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto more = r.next_element(first);
                if (!more) return fail(std::move(more.error()));
                if (!*more) {
                    if (fields[i].rule == FieldRule::Defaulted) continue;
                    // `given` is the number of elements seen, so a three-field record given [1]
                    // reports length 1 against "{expecting} with 3 elements".
                    return fail(invalid_length(
                        i, fmt::format("{} with {} element{}", spec.expecting, fields.size(),
                                       fields.size() == 1 ? "" : "s")));
                }
                if (auto s = read_field(i, r); !s) return s;
            }
            return {};
        }();
        return close_container(r, std::move(inner), true);
    }

    if (*c == '{') {
        if (auto s = r.enter(); !s) return s;
        r.bump();
        Status inner = [&]() -> Status {
            // Marks fields already read, to refuse repeats and to find missing required ones at
            // the end.
            std::vector<bool> seen(fields.size(), false);
            bool first = true;
            while (true) {
                auto more = r.next_key(first);
                if (!more) return fail(std::move(more.error()));
                if (!*more) break;
                auto key = r.parse_key();
                if (!key) return fail(std::move(key.error()));
                std::optional<std::size_t> index;
                // No early break: if two fields share a name, the later index is used.
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].name == *key) index = i;
                if (!index) {
                    if (spec.unknown == UnknownKeys::Refuse) {
                        std::vector<std::string_view> names;
                        for (const auto& f : fields) names.push_back(f.name);
                        return fail(unknown_field(*key, names));
                    }
                    // With unknown keys allowed, the colon and the whole value are consumed and
                    // dropped, their syntax still checked.
                    if (auto s = r.object_colon(); !s) return s;
                    if (auto s = r.skip_value(); !s) return s;
                    continue;
                }
                // A repeated key fails before its value is read, naming the spec's field.
                if (seen[*index]) return fail(duplicate_field(fields[*index].name));
                if (auto s = r.object_colon(); !s) return s;
                if (auto s = read_field(*index, r); !s) return s;
                // A field counts as seen only after its reader succeeds.
                seen[*index] = true;
            }
            // Only Required fields must appear; other unseen fields are not reported here.
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (!seen[i] && fields[i].rule == FieldRule::Required)
                    return fail(missing_field(fields[i].name));
            return {};
        }();
        return close_container(r, std::move(inner), false);
    }

    // Neither '[' nor '{': the fault names spec.expecting as the wanted type.
    return fail(r.invalid_type_here(spec.expecting));
}

// Reads a variant in two shapes: a bare string naming it, passed to `unit`, or an object whose
// single key names it and whose value `body` reads.
Status read_tagged(Reader& r, std::span<const std::string_view> names,
                   FnRef<Status(std::size_t index)> unit,
                   FnRef<Status(std::size_t index, Reader&)> body) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));

    if (*c == '"') {
        r.bump();
        auto name = r.parse_string();
        if (!name) return fail(std::move(name.error()));
        auto index = find_name(names, *name);
        if (!index) return fail(r.place(unknown_variant(*name, names)));
        return unit(*index);
    }

    if (*c == '{') {
        if (auto s = r.enter(); !s) return s;
        r.bump();
        Status inner = [&]() -> Status {
            auto k = r.peek();
            if (!k) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
            // An object whose first byte is not a key's quote, an empty one included, fails here.
            if (*k != '"') return fail(r.invalid_type_here("variant identifier"));
            auto name = r.parse_key();
            if (!name) return fail(std::move(name.error()));
            auto index = find_name(names, *name);
            if (!index) return fail(r.place(unknown_variant(*name, names)));
            if (auto s = r.object_colon(); !s) return s;
            return body(*index, r);
        }();
        // Unlike close_container, an inner fault returns at once without a position, and the
        // closing brace is checked only on success.
        r.leave();
        if (!inner) return inner;
        auto end = r.peek();
        if (!end) return fail(r.error(ErrorCategory::Eof, "EOF while parsing an object"));
        // Only one key is allowed: a comma after the body's value, as in {"A":1,"B":2}, is a
        // syntax fault.
        if (*end != '}') return fail(r.error(ErrorCategory::Syntax, "expected value"));
        r.bump();
        return {};
    }

    // Any other first byte, such as a digit, is a syntax fault rather than an invalid-type fault.
    return fail(r.peek_error(ErrorCategory::Syntax, "expected value"));
}

// Both "A" and {"A":null} select variant A; the index is written before the null is read.
Status read_unit_variant(Reader& r, std::span<const std::string_view> names, std::size_t& index) {
    return read_tagged(
        r, names,
        [&](std::size_t i) -> Status {
            index = i;
            return {};
        },
        [&](std::size_t i, Reader& rr) -> Status {
            index = i;
            return read_null(rr);
        });
}

// Only the bare string form is accepted; an unknown word is placed at its closing quote.
Status read_word(Reader& r, std::span<const std::string_view> names, std::string_view expecting,
                 std::size_t& index) {
    auto c = r.peek();
    if (!c) return fail(r.peek_error(ErrorCategory::Eof, kEofValue));
    if (*c != '"') return fail(r.invalid_type_here(expecting));
    r.bump();
    auto word = r.parse_string();
    if (!word) return fail(std::move(word.error()));
    auto found = find_name(names, *word);
    if (!found) return fail(r.place(unknown_variant(*word, names)));
    index = *found;
    return {};
}

// Faults no inner reader placed get the position of the last byte taken; end_document runs only
// after a successful read.
Status read_document(std::string_view text, FnRef<Status(Reader&)> read) {
    Reader r(text);
    if (auto s = read(r); !s) return fail(r.place(std::move(s.error())));
    return r.end_document();
}

}  // namespace karvo::core::json
