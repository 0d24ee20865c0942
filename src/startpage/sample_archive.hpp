#pragma once

#include <expected>
#include <string>

#include "src/http/http_message.hpp"

namespace karvo {

// "karvo-sample.zip": README.txt, karvo-theme-sample.zip and karvo-locale-sample.zip, built
// from the built-in data alone; the same bytes on every call.
std::expected<std::string, std::string> sample_archive();

// 200 with the archive as an attachment, or 500 with the error as plain text.
Response sample_archive_reply();

}  // namespace karvo
