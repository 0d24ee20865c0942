#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::testing {

// One tar entry as a test writes it; `size_field` overrides the octal text of the size.
struct TarEntry {
    TarEntry(std::string entry_name, std::string entry_data = "", char entry_type = '0')
        : name(std::move(entry_name)), data(std::move(entry_data)), type(entry_type) {}
    TarEntry with_prefix(std::string text) && {
        prefix = std::move(text);
        return std::move(*this);
    }
    TarEntry with_size(std::string text) && {
        size_field = std::move(text);
        return std::move(*this);
    }

    std::string name;
    std::string data;
    char type = '0';
    std::string prefix;
    std::string size_field;
};

inline std::string tar_header(const TarEntry& entry) {
    std::string block(512, '\0');
    block.replace(0, std::min<std::size_t>(entry.name.size(), 100), entry.name.substr(0, 100));
    std::string size = entry.size_field;
    if (size.empty()) {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%011zo", entry.data.size());
        size = octal;
    }
    block.replace(124, std::min<std::size_t>(size.size(), 12), size.substr(0, 12));
    block[156] = entry.type;
    block.replace(257, 5, "ustar");
    block.replace(345, std::min<std::size_t>(entry.prefix.size(), 155),
                  entry.prefix.substr(0, 155));
    return block;
}

// The entries, each padded to whole blocks, then the two zero blocks that end a tar.
inline std::string make_tar(const std::vector<TarEntry>& entries, bool end_blocks = true) {
    std::string tar;
    for (const TarEntry& entry : entries) {
        tar += tar_header(entry);
        tar += entry.data;
        tar.append((512 - entry.data.size() % 512) % 512, '\0');
    }
    if (end_blocks) tar.append(1024, '\0');
    return tar;
}

// One gzip member holding `bytes`.
inline std::string gzip(std::string_view bytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A release package whose only entry is `name` holding `data`.
inline std::string make_package(std::string_view data, std::string name = "karvo") {
    return gzip(make_tar({TarEntry(std::move(name), std::string(data))}));
}

}  // namespace karvo::testing
