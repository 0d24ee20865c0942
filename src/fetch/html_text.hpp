#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace karvo {

// Decodes exactly &amp; &lt; &gt; &quot; &#39; and &nbsp; (as a plain space) in one pass;
// every other '&' sequence stays as written.
std::string decode_html_entities(std::string_view text);

// The characters of `text` that are not control characters (below 32, or 127 to 159), at most
// `max_chars` of them. Invalid UTF-8 is read as U+FFFD.
std::string clean_text(std::string_view text, std::size_t max_chars);

// The non-empty runs of `text` between Unicode White_Space characters.
std::vector<std::string> split_whitespace_vec(std::string_view text);

}  // namespace karvo
