/*
 * Builds the frames of the start page event stream: a ready frame with both current revisions,
 * then one frame per notice. Each notice text is split on white space into a kind and a revision.
 * The stream ends when the notice channel closes; any other receive error sends nothing.
 */
#include "src/startpage/start_page_frames.hpp"

#include <vector>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

// Length of the UTF-8 sequence at `i` and its scalar value; an ill-formed byte counts as one
// character that is not white space.
std::size_t next_character(std::string_view text, std::size_t i, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    // The lead byte picks the length and gives its payload bits; C0, C1 and F5 to FF fall through
    // as ill-formed. E.g. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else {
        c = lead < 0x80 ? lead : 0xFFFD;
        return 1;
    }
    if (i + length > text.size()) {
        c = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            c = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Indexed by length to refuse overlong forms, e.g. E0 80 80 decodes to 0, which is below
    // 0x800; surrogates and values past 0x10FFFF are refused as well.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
        return 1;
    }
    return length;
}

// The first two pieces of the text between runs of white space.
std::vector<std::string_view> first_pieces(std::string_view text, std::size_t wanted) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && pieces.size() < wanted;) {
        char32_t c = 0;
        const std::size_t length = next_character(text, i, c);
        // A white space character closes any open piece; runs of them produce no empty pieces.
        if (core::is_white_space(c)) {
            if (start != std::string_view::npos) pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    // The last piece may run to the end of the text without trailing white space.
    if (start != std::string_view::npos && pieces.size() < wanted)
        pieces.push_back(text.substr(start));
    return pieces;
}

std::uint64_t notice_revision(std::string_view piece) {
    // One leading '+' is allowed and any other non-digit gives 0, e.g. "+42" is 42 and "4x" is 0.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char ch : piece) {
        if (ch < '0' || ch > '9') return 0;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        // Checked before multiplying, so a value past 2^64 - 1 gives 0 instead of wrapping.
        if (value > (UINT64_MAX - d) / 10) return 0;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::string start_page_ready_frame(std::uint64_t appearance_revision,
                                   std::uint64_t locale_revision) {
    JsonValue data = JsonValue::object();
    data["appearance_revision"] = appearance_revision;
    data["kind"] = "ready";
    data["locale_revision"] = locale_revision;
    return event_frame("projection", data);
}

NoticeParts parse_start_page_notice(std::string_view notice) {
    const auto pieces = first_pieces(notice, 2);
    NoticeParts parts;
    // An empty notice counts as an appearance change; e.g. "locale 7" gives kind locale and
    // revision 7, and "pins" alone gives revision 0.
    parts.kind = pieces.empty() ? "appearance" : std::string(pieces[0]);
    parts.revision = pieces.size() < 2 ? 0 : notice_revision(pieces[1]);
    return parts;
}

FrameStep start_page_notice_frame(const Received<StartPageNotice>& received) {
    if (!received) {
        if (received.error().kind == BroadcastError::Kind::closed) return EndOfStream{};
        return NoFrame{};
    }
    const NoticeParts parts = parse_start_page_notice(*received);
    JsonValue data = JsonValue::object();
    data["kind"] = parts.kind;
    data["revision"] = parts.revision;
    return event_frame("projection", data);
}

Response start_page_event_stream(const boost::asio::any_io_executor& executor,
                                 std::uint64_t appearance_revision, std::uint64_t locale_revision,
                                 BroadcastReceiver<StartPageNotice> receiver,
                                 std::chrono::steady_clock::duration keep_alive) {
    return event_stream_reply(std::make_shared<EventStream<StartPageNotice>>(
        executor, start_page_ready_frame(appearance_revision, locale_revision), std::move(receiver),
        &start_page_notice_frame, keep_alive));
}

}  // namespace karvo
