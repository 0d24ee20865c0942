/*
 * Reads one JSON value of any shape into an nlohmann::json and renders such a value for type-error
 * messages. read_any dispatches on the next non-blank byte. For containers it recurses through
 * read_members and read_elements; for scalars it uses the reader's own string, literal and number
 * parsers. describe_value produces the same wording the reader uses when it names an unexpected
 * value.
 */
#include "core/json/any_value.hpp"

#include "core/json/values.hpp"

namespace karvo::core::json {

Status read_any(Reader& r, nlohmann::json& out) {
    auto c = r.peek();
    if (!c) return std::unexpected(r.peek_error(ErrorCategory::Eof, "EOF while parsing a value"));
    switch (*c) {
        case '{':
            out = nlohmann::json::object();
            return read_members(r, [&](std::string key, Reader& rr) -> Status {
                nlohmann::json value;
                if (auto s = read_any(rr, value); !s) return s;
                // Assigning by key means a repeated key overwrites the earlier value.
                out[std::move(key)] = std::move(value);
                return {};
            });
        case '[':
            out = nlohmann::json::array();
            return read_elements(r, [&](Reader& rr) -> Status {
                nlohmann::json value;
                if (auto s = read_any(rr, value); !s) return s;
                out.push_back(std::move(value));
                return {};
            });
        case '"': {
            std::string text;
            if (auto s = read_string(r, text); !s) return s;
            out = std::move(text);
            return {};
        }
        case 't':
        case 'f': {
            bool value = false;
            if (auto s = read_bool(r, value); !s) return s;
            out = value;
            return {};
        }
        case 'n':
            // out is set before read_null checks the literal, so on failure out is left as null.
            out = nullptr;
            return read_null(r);
        default:
            break;
    }
    // Anything other than a minus sign or a digit cannot start a value here.
    if (*c != '-' && (*c < '0' || *c > '9'))
        return std::unexpected(r.peek_error(ErrorCategory::Syntax, "expected value"));
    auto n = r.parse_number();
    if (!n) return std::unexpected(std::move(n.error()));
    // Each number keeps its kind: 5 stays unsigned, -5 signed and 1.5 floating, so describe_value
    // can later name it the same way the reader would.
    switch (n->kind) {
        case Number::Kind::Unsigned:
            out = n->u;
            break;
        case Number::Kind::Signed:
            out = n->i;
            break;
        case Number::Kind::Float:
            out = n->f;
            break;
    }
    return {};
}

std::string describe_value(const nlohmann::json& value) {
    // Filled in only for numbers, so Number::unexpected gives the reader's wording, e.g. integer
    // `5`.
    Number n;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::string:
            return unexpected_string(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::number_unsigned:
            n.kind = Number::Kind::Unsigned;
            n.u = value.get<std::uint64_t>();
            return n.unexpected();
        case nlohmann::json::value_t::number_integer:
            n.kind = Number::Kind::Signed;
            n.i = value.get<std::int64_t>();
            return n.unexpected();
        case nlohmann::json::value_t::number_float:
            n.kind = Number::Kind::Float;
            n.f = value.get<double>();
            return n.unexpected();
        // Any other type, such as a binary or discarded value, falls back to "value".
        default:
            break;
    }
    return "value";
}

}  // namespace karvo::core::json
