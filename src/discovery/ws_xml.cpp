/*
 * Parses one SOAP datagram into a tree of WsXmlElement and refuses anything past fixed limits.
 * ws_parse_xml checks the size and UTF-8 first, then Parser::run splits the input at each '<' into
 * text pieces (on_text) and markup (on_markup, then on_tag, start_tag and end_tag). Open elements
 * sit on the open_ stack, and namespaces_ is a shared stack of in-scope declarations: start_tag
 * pushes onto it and end_tag pops it, using the count each Open keeps. A closed element is
 * appended to its parent's children, or becomes root_ when nothing is open; once root_ exists, any
 * later start tag fails. xml_decode_entities expands references for both text and attribute
 * values.
 */
#include "src/discovery/ws_xml.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

#include "core/base/unicode.hpp"

namespace karvo {
namespace {

// Hard limits: elements counted over the whole document, open elements at once, name bytes,
// attributes per element, raw attribute value bytes, and text bytes per element (decoded text and
// CDATA together).
constexpr std::size_t kMaxElements = 512;
constexpr std::size_t kMaxWsDepth = 32;
constexpr std::size_t kMaxName = 128;
constexpr std::size_t kMaxAttributes = 16;
constexpr std::size_t kMaxAttributeValue = 1024;
constexpr std::size_t kMaxText = 1024;

using XmlFault = std::unexpected<std::string>;

// Reads the digits after "#" or "#x" in the given base; a leading '+' is skipped and any other
// non-digit fails. For example, "#x41" arrives as "41" in base 16 and gives 0x41. The result must
// be a Unicode scalar value: at most 0x10FFFF and not a surrogate.
std::optional<std::uint32_t> parse_reference(std::string_view digits, int base) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checked after every digit so a long run of digits cannot wrap the 64-bit accumulator;
        // nine hex digits "100000000" fail at the ninth digit.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Encodes by range: one byte below 0x80, two below 0x800, three below 0x10000, four otherwise. It
// relies on parse_reference having capped c at 0x10FFFF. Example: U+00E9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of valid UTF-8 at `i`, advancing `i`.
UChar32 next_char(std::string_view text, std::size_t& i) {
    UChar32 c = 0;
    std::int32_t at = static_cast<std::int32_t>(i);
    // The int32 casts hold because ws_parse_xml caps documents at kWsMaxDocument bytes. U8_NEXT
    // moves `at` past the whole sequence.
    U8_NEXT(text.data(), at, static_cast<std::int32_t>(text.size()), c);
    i = static_cast<std::size_t>(at);
    return c;
}

// Any Unicode alphabetic character or character with a numeric type is accepted, plus '_', ':',
// '-' and '.'. There is no separate rule for the first character, so "1a" and "-x" pass.
bool is_name_char(UChar32 c) {
    return c == '_' || c == ':' || c == '-' || c == '.' || u_isUAlphabetic(c) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool valid_element_name(std::string_view name) {
    // kMaxName counts bytes, not characters, and is checked before any decoding.
    if (name.empty() || name.size() > kMaxName) return false;
    for (std::size_t i = 0; i < name.size();) {
        if (!is_name_char(next_char(name, i))) return false;
    }
    return true;
}

// The text up to the first White_Space character.
std::string_view first_xml_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // start keeps the offset before the character just read, so the returned word excludes the
        // whitespace character itself.
        const std::size_t start = i;
        if (core::is_white_space(static_cast<char32_t>(next_char(text, i))))
            return text.substr(0, start);
    }
    return text;
}

// Drops everything up to the last colon: "s:Envelope" gives "Envelope" and "a:b:c" gives "c".
std::string_view local_part(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// An element under construction. written_name keeps the prefix exactly as written so the end tag
// must match it byte for byte. declarations is how many entries this element pushed onto
// namespaces_, so exactly those are popped when it closes.
struct Open {
    WsXmlElement element;
    std::string written_name;
    std::size_t declarations = 0;
};

// A one-shot parser over a view: the parsed bytes must outlive run(), which is called once per
// instance.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Text before each '<' goes to on_text, and on_markup returns the position after the markup.
    // For example, "  <a/>  " has whitespace on both sides of the root, which is allowed, and
    // yields a root named "a" with no children.
    std::expected<WsXmlElement, std::string> run() {
        std::size_t pos = 0;
        while (pos < text_.size()) {
            const auto lt = text_.find('<', pos);
            const std::string_view piece =
                text_.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
            if (auto ok = on_text(piece); !ok) return XmlFault(ok.error());
            if (lt == std::string_view::npos) break;
            auto next = on_markup(lt);
            if (!next) return XmlFault(next.error());
            pos = *next;
        }
        // Checked before the root test, so "<a>" reports an unclosed element rather than an empty
        // document.
        if (!open_.empty()) return XmlFault("unclosed element");
        if (!root_) return XmlFault("empty document");
        return std::move(*root_);
    }

  private:
    std::expected<void, std::string> on_text(std::string_view piece) {
        if (piece.empty()) return {};
        // Outside any open element (before the root or after it has closed) only White_Space is
        // allowed.
        if (open_.empty()) {
            if (!core::trim_white_space(piece).empty()) return XmlFault("text outside the root");
            return {};
        }
        auto decoded = xml_decode_entities(piece);
        if (!decoded) return XmlFault(decoded.error());
        return append_text(*decoded);
    }

    // One element's text is the concatenation of all its pieces, including those split by
    // children, comments or CDATA, so "<a>x<b/>y</a>" gives a.text "xy". The limit applies to that
    // total.
    std::expected<void, std::string> append_text(std::string_view text) {
        std::string& target = open_.back().element.text;
        if (target.size() + text.size() > kMaxText) return XmlFault("text too long");
        target += text;
        return {};
    }

    // Order matters. Processing instructions are skipped anywhere, even before the root. The
    // length checks only rule out prefixes that cannot fit. Comments are skipped, CDATA is
    // appended, and any other "<!" form is refused. Everything else is a tag.
    std::expected<std::size_t, std::string> on_markup(std::size_t lt) {
        const std::size_t left = text_.size() - lt;
        const std::string_view rest = text_.substr(lt);
        if (left < 2) return on_tag(lt);
        if (rest.starts_with("<?")) {
            const auto end = text_.find("?>", lt + 2);
            if (end == std::string_view::npos) return XmlFault("unterminated declaration");
            return end + 2;
        }
        if (left < 4) {
            if (rest.starts_with("<!"))
                return XmlFault("doctype or entity declarations are not allowed");
            return on_tag(lt);
        }
        if (rest.starts_with("<!--")) {
            const auto end = text_.find("-->", lt + 4);
            if (end == std::string_view::npos) return XmlFault("unterminated comment");
            return end + 3;
        }
        // CDATA content is appended raw without entity decoding, so "&amp;" stays literal, but it
        // still counts toward kMaxText.
        if (left >= 9 && rest.starts_with("<![CDATA[")) {
            const auto end = text_.find("]]>", lt + 9);
            if (end == std::string_view::npos) return XmlFault("unterminated cdata");
            if (open_.empty()) return XmlFault("cdata outside the root");
            if (auto ok = append_text(text_.substr(lt + 9, end - lt - 9)); !ok)
                return XmlFault(ok.error());
            return end + 3;
        }
        if (rest.starts_with("<!")) return XmlFault("doctype or entity declarations are not allowed");
        return on_tag(lt);
    }

    std::expected<std::size_t, std::string> on_tag(std::size_t lt) {
        // The tag runs to the first '>' after the '<'. Content that starts with '/' is an end tag;
        // anything else is a start tag.
        const auto gt = text_.find('>', lt);
        if (gt == std::string_view::npos) return XmlFault("unterminated tag");
        const std::string_view content = text_.substr(lt + 1, gt - lt - 1);
        if (content.starts_with('/')) {
            if (auto ok = end_tag(core::trim_white_space(content.substr(1))); !ok)
                return XmlFault(ok.error());
        } else {
            if (auto ok = start_tag(content); !ok) return XmlFault(ok.error());
        }
        return gt + 1;
    }

    std::expected<void, std::string> end_tag(std::string_view name) {
        if (open_.empty()) return XmlFault("unbalanced end tag");
        // The element is popped before the names are compared; a mismatch ends the whole parse, so
        // the stack is not reused afterwards.
        Open element = std::move(open_.back());
        open_.pop_back();
        if (element.written_name != name) return XmlFault("mismatched end tag");
        // Drops exactly the declarations this element added, restoring the parent's scope.
        namespaces_.resize(namespaces_.size() - element.declarations);
        close(std::move(element.element));
        return {};
    }

    std::expected<void, std::string> start_tag(std::string_view content) {
        // root_ is set only when the outermost element closes, so a second top-level element fails
        // here.
        if (root_) return XmlFault("content after the root");
        if (elements_ >= kMaxElements) return XmlFault("too many elements");
        // At most kMaxWsDepth elements may be open at once; a self-closing tag that would be one
        // level deeper is refused too.
        if (open_.size() >= kMaxWsDepth) return XmlFault("too deep");
        // The trailing '/' is stripped before trimming, so both "<a/>" and "<a />" are
        // self-closing.
        const bool empty = content.ends_with('/');
        if (empty) content.remove_suffix(1);
        content = core::trim_white_space(content);
        const std::string_view name = first_xml_word(content);
        if (!valid_element_name(name)) return XmlFault("bad element name");
        // Counted only after the name passes, so refused tags never consume the element budget.
        ++elements_;
        Open open;
        open.written_name = std::string(name);
        open.element.name = std::string(local_part(name));
        if (auto ok = read_attributes(content.substr(name.size()), open.element.attributes); !ok) {
            return XmlFault(ok.error());
        }
        // Declarations are pushed in attribute order; a bare "xmlns" records the empty prefix.
        for (const auto& [attribute, value] : open.element.attributes) {
            if (attribute == "xmlns") {
                namespaces_.emplace_back("", value);
                ++open.declarations;
            } else if (attribute.starts_with("xmlns:")) {
                namespaces_.emplace_back(attribute.substr(6), value);
                ++open.declarations;
            }
        }
        // A "Types" element copies the whole stack, including its own declarations, outermost
        // first. Its content can later be resolved against this copy once the stack has moved on.
        if (open.element.name == "Types") open.element.namespaces = namespaces_;
        // A self-closing element releases its declarations at once, because no end tag will pop
        // them.
        if (empty) {
            namespaces_.resize(namespaces_.size() - open.declarations);
            close(std::move(open.element));
        } else {
            open_.push_back(std::move(open));
        }
        return {};
    }

    // Each attribute is a name before '=' (length-checked only) and a value quoted with ' or ".
    // The value runs to the next matching quote, and its raw length is checked before entities are
    // decoded. Duplicate names are all kept, in order. Example: ` a="1"  b='x&amp;y'` gives (a, 1)
    // and (b, x&y).
    static std::expected<void, std::string> read_attributes(
        std::string_view rest, std::vector<std::pair<std::string, std::string>>& out) {
        for (;;) {
            rest = core::trim_white_space(rest);
            if (rest.empty()) return {};
            if (out.size() >= kMaxAttributes) return XmlFault("too many attributes");
            const auto eq = rest.find('=');
            if (eq == std::string_view::npos) return XmlFault("attribute without value");
            const std::string_view name = core::trim_white_space(rest.substr(0, eq));
            if (name.empty() || name.size() > kMaxName) return XmlFault("bad attribute name");
            std::string_view after = rest.substr(eq + 1);
            after = core::trim_white_space(after);
            if (after.empty()) return XmlFault("attribute without value");
            const char quote = after.front();
            if (quote != '"' && quote != '\'') return XmlFault("unquoted attribute");
            const auto close = after.find(quote, 1);
            if (close == std::string_view::npos) return XmlFault("unterminated attribute");
            const std::string_view raw = after.substr(1, close - 1);
            if (raw.size() > kMaxAttributeValue) return XmlFault("attribute too long");
            auto value = xml_decode_entities(raw);
            if (!value) return XmlFault(value.error());
            out.emplace_back(std::string(name), std::move(*value));
            rest = after.substr(close + 1);
        }
    }

    // Completes an element: it is appended to the innermost open element, or it becomes the root
    // when nothing is open.
    void close(WsXmlElement element) {
        if (!open_.empty()) {
            open_.back().element.children.push_back(std::move(element));
        } else {
            root_ = std::move(element);
        }
    }

    std::string_view text_;
    std::vector<Open> open_;
    std::vector<std::pair<std::string, std::string>> namespaces_;
    std::size_t elements_ = 0;
    std::optional<WsXmlElement> root_;
};

}  // namespace

// Text without '&' is copied unchanged. Otherwise the text between references is copied, and each
// '&' must have a later ';' with a name between them. Only the five predefined names and numeric
// references are known, so "&nbsp;" fails. Example: "a&lt;b&#65;" gives "a<bA".
std::expected<std::string, std::string> xml_decode_entities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const auto amp = text.find('&', pos);
        out += text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        if (amp == std::string_view::npos) return out;
        const auto semi = text.find(';', amp);
        if (semi == std::string_view::npos) return XmlFault("bad entity");
        const std::string_view name = text.substr(amp + 1, semi - amp - 1);
        if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "amp") {
            out += '&';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (name.starts_with("#x") || name.starts_with("#X")) {
            const auto c = parse_reference(name.substr(2), 16);
            if (!c) return XmlFault("unknown entity");
            append_utf8(out, *c);
        } else if (name.starts_with('#')) {
            const auto c = parse_reference(name.substr(1), 10);
            if (!c) return XmlFault("unknown entity");
            append_utf8(out, *c);
        } else {
            return XmlFault("unknown entity");
        }
        pos = semi + 1;
    }
}

std::expected<WsXmlElement, std::string> ws_parse_xml(std::string_view bytes) {
    // The size is checked before UTF-8 validity, so oversized input is refused without scanning
    // it. The validity check is what lets next_char assume well-formed sequences.
    if (bytes.size() > kWsMaxDocument) return XmlFault("oversized");
    if (!core::is_valid_utf8(bytes)) return XmlFault("not utf-8");
    return Parser(bytes).run();
}

}  // namespace karvo
