/*
 * Converts domain texts to ASCII as the URL standard's domain-to-ASCII step does, using ICU's UTS
 * #46 support for non-ASCII input. ASCII input is only lower-cased. Other input must be
 * well-formed UTF-8 and goes through one shared ICU converter, whose errors are filtered down to
 * those the URL standard treats as failures. Both paths end with a check for forbidden domain code
 * points.
 */
#include "core/url/idna.hpp"

#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>

#include "core/base/ascii.hpp"

namespace karvo::core {
namespace {

struct IdnaCloser {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

// The ICU object is immutable after opening and documented as usable from many threads.
const UIDNA* uts46() {
    // The converter is opened once, on first use, under function-local static initialisation. An
    // open failure is stored as null, and every later conversion refuses the domain.
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (U_FAILURE(status)) p = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(p);
    }();
    return idna.get();
}

// ICU reports these, but the URL standard asks for no hyphen and no DNS length checks.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_well_formed_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // U8_NEXT advances i past one sequence and sets c negative when that sequence is
        // ill-formed or truncated.
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::expected<std::string, UrlError> icu_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::unexpected(UrlError::InvalidDomain);
    // The cap keeps the length within int32_t and keeps the doubled first buffer size from
    // overflowing it.
    if (domain.size() > static_cast<std::size_t>(INT32_MAX / 8)) {
        return std::unexpected(UrlError::InputTooLong);
    }
    const auto length = static_cast<int32_t>(domain.size());
    // Mapping and Punycode can grow a label; retry once with the size ICU asks for.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t written =
            uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::unexpected(UrlError::InvalidDomain);
        // An error bit outside the ignored set refuses the domain even when ICU's status reports
        // success.
        if ((info.errors & ~kIgnoredErrors) != 0) return std::unexpected(UrlError::InvalidDomain);
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    // Reached only when the second attempt still reports overflow.
    return std::unexpected(UrlError::InvalidDomain);
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char c) {
    const auto b = static_cast<unsigned char>(c);
    // Adds the C0 controls, '%' and DEL to the forbidden host set. Bytes above 0x7F are not
    // forbidden here.
    return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (ascii::is_ascii_text(domain)) {
        // An all-ASCII domain is only lower-cased, "xn--" labels included: a malformed
        // Punycode label such as "xn--a" is kept as written rather than refused.
        result.assign(domain);
        ascii::lowercase(result);
    } else {
        // Ill-formed UTF-8 is refused before ICU sees it.
        if (!is_well_formed_utf8(domain)) return std::unexpected(UrlError::InvalidDomain);
        auto mapped = icu_to_ascii(domain);
        if (!mapped) return std::unexpected(mapped.error());
        result = std::move(*mapped);
    }
    // A result that came out empty is an invalid domain.
    if (result.empty()) return std::unexpected(UrlError::InvalidDomain);
    for (char c : result) {
        // The check runs on the mapped result, so a '/' or '%' that appears only after
        // percent-decoding or ICU mapping still refuses the host, as InvalidHost.
        if (is_forbidden_domain_code_point(c)) return std::unexpected(UrlError::InvalidHost);
    }
    return result;
}

}  // namespace karvo::core
