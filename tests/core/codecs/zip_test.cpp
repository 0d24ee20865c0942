/*
 * Exercises the ZIP writer and the ZipArchive reader together. write_zip turns name-and-data
 * members into archive bytes, ZipArchive::open parses them, entry(i) returns one member's
 * metadata, and read(entry, cap) inflates that member or fails with TooLarge or Unreadable. The
 * tests check that output is byte-for-byte repeatable and that certain header fields hold fixed
 * values. They then damage archives by patching header fields, truncating them, overwriting random
 * bytes or feeding pure noise. Every call must either return an error or return data no larger
 * than its cap.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/codecs/zip_reader.hpp"
#include "core/codecs/zip_writer.hpp"

namespace karvo::core::zip {
namespace {

std::string sample() {
    // The third name is built with an explicit length of 8 because a plain literal would end at
    // the embedded NUL. The first test checks that this name reads back with the NUL intact.
    return write_zip({{"README.txt", "hello\n"},
                      {"a/b.txt", std::string(5000, 'x')},
                      {std::string("nul\0name", 8), "z"}});
}

// Writes the low 16 bits of v little-endian, low byte first, at positions at and at + 1.
// operator[] does no bounds check, so the caller must keep at + 1 inside s.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

TEST(Zip, WriterIsDeterministicAndReadsBack) {
    const std::string bytes = sample();
    // Two writes of the same members must give identical bytes. The fixed offsets checked at the
    // end of this test depend on that.
    EXPECT_EQ(bytes, sample());
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->size(), 3u);
    auto first = archive->entry(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "README.txt");
    EXPECT_EQ(first->declared_size, 6u);
    EXPECT_EQ(archive->read(*first, 100), "hello\n");
    auto second = archive->entry(1);
    ASSERT_TRUE(second);
    // 5000 repeated bytes must store in under 100, which shows the member is compressed rather
    // than stored raw.
    EXPECT_LT(second->compressed_size, 100u);
    EXPECT_EQ(archive->read(*second, 5000), std::string(5000, 'x'));
    // A cap of 5000 reads the member back and a cap of 4999 fails with TooLarge. A declared size
    // equal to the cap is therefore still accepted.
    EXPECT_EQ(archive->read(*second, 4999).error(), ZipError::TooLarge);
    EXPECT_EQ(archive->entry(2)->name, std::string("nul\0name", 8));
    // Made on Unix, mode 0644, dated 1980-01-01 00:00, no extra fields.
    const std::size_t central = bytes.find("PK\x01\x02");
    // The offsets below count from the first central directory signature. That signature belongs
    // to README.txt, because find returns the earliest match.
    ASSERT_NE(central, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[central + 5]), 3u);
    EXPECT_EQ(bytes.substr(central + 12, 4), std::string("\0\0\x21\0", 4));
    EXPECT_EQ(bytes.substr(central + 30, 2), std::string("\0\0", 2));
    EXPECT_EQ(bytes.substr(central + 38, 4), std::string("\0\0\xa4\x81", 4));
}

TEST(Zip, RefusesWhatItCannotRead) {
    EXPECT_FALSE(ZipArchive::open(""));
    EXPECT_FALSE(ZipArchive::open("PK garbage"));
    const std::string good = write_zip({{"f", "data data data"}});
    // A broken checksum, an encrypted entry, another method.
    struct Case {
        std::size_t offset;  // in the central header
        std::uint32_t value;
    };
    const std::size_t central = good.find("PK\x01\x02");
    // Each case patches a fresh copy of good, so only one field is damaged at a time. central
    // stays valid because the copy has the same layout. open must still succeed, but the refusal
    // may come from either entry() or read().
    for (const Case c : {Case{16, 0x1234}, Case{8, 1}, Case{10, 12}}) {
        std::string bad = good;
        put16(bad, central + c.offset, c.value);
        auto archive = ZipArchive::open(bad);
        ASSERT_TRUE(archive);
        auto entry = archive->entry(0);
        if (entry) {
            EXPECT_EQ(archive->read(*entry, 1000).error(), ZipError::Unreadable);
        } else {
            EXPECT_EQ(entry.error(), ZipError::Unreadable);
        }
    }
}

TEST(Zip, LyingSizesAndDamageNeverCrash) {
    const std::string good = sample();
    std::mt19937 random(7);
    // The fixed seed 7 makes all 3000 rounds reproducible. Every third round truncates to a random
    // length below the original, possibly zero. The other rounds overwrite one to eight random
    // positions with random bytes.
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        if (round % 3 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) {
                bytes[random() % bytes.size()] = static_cast<char>(random());
            }
        }
        auto archive = ZipArchive::open(bytes);
        if (!archive) continue;
        for (std::size_t i = 0; i < archive->size(); ++i) {
            auto entry = archive->entry(i);
            if (!entry) continue;
            auto data = archive->read(*entry, 10000);
            if (data) {
                EXPECT_LE(data->size(), 10000u);
            }
        }
    }
    std::string noise(4096, '\0');
    for (int round = 0; round < 300; ++round) {
        for (auto& c : noise) c = static_cast<char>(random());
        // Each round refills all 4096 bytes, then plants the end-of-central-directory signature 22
        // bytes from the end, where a record with no trailing comment starts. This makes open
        // parse random directory fields instead of stopping at its signature search; only the
        // absence of a crash is tested.
        noise.replace(noise.size() - 22, 4, "PK\x05\x06");
        (void)ZipArchive::open(noise);
    }
}

// Writes v little-endian as two put16 calls: the low half at at and the high half at at + 2.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xffff);
    put16(s, at + 2, v >> 16);
}

// One member whose central and local headers declare `declared` bytes instead of the real size
// (the checksum stays right for the real data).
std::string declaring(const ZipMember& member, std::uint32_t declared) {
    std::string bytes = write_zip({member});
    // In a ZIP central directory header, the uncompressed size lies 24 bytes after the signature.
    put32(bytes, bytes.find("PK\x01\x02") + 24, declared);
    // Offset 22 of a local header is its uncompressed size. It is counted from byte 0 because the
    // only member's local header opens the archive.
    put32(bytes, 22, declared);
    return bytes;
}

TEST(Zip, DataOfAnotherSizeThanDeclaredIsDamaged) {
    const std::string mib_of_zeros(1 << 20, '\0');
    struct Case {
        std::string data;
        std::uint32_t declared;
        std::size_t cap;
        std::optional<ZipError> error;  // none: the data reads back
    };
    // For a mebibyte of zeros, declared sizes of 10 or 1048575 are smaller than what inflates,
    // giving Unreadable. Exactly 1048576 reads back. 1048577 under a 2 MiB cap runs out of data
    // one byte early, giving Unreadable. Under a 1 MiB cap it exceeds the cap, giving TooLarge.
    // The 20 MB case is Unreadable, not TooLarge, because its declared 10 bytes lie under the cap.
    const Case cases[] = {
        // A small declared size passes every ratio and sum test, yet inflates to a mebibyte.
        {mib_of_zeros, 10, 1 << 20, ZipError::Unreadable},
        {std::string(20'000'000, '\0'), 10, 65536, ZipError::Unreadable},
        {mib_of_zeros, (1 << 20) - 1, 1 << 20, ZipError::Unreadable},
        {mib_of_zeros, 1 << 20, 1 << 20, std::nullopt},
        {mib_of_zeros, (1 << 20) + 1, 1 << 21, ZipError::Unreadable},  // cut short
        {mib_of_zeros, (1 << 20) + 1, 1 << 20, ZipError::TooLarge},    // refused unread
        {"", 0, 10, std::nullopt},
        {"", 5, 10, ZipError::Unreadable},
    };
    for (const auto& c : cases) {
        const std::string bytes = declaring({"z", c.data}, c.declared);
        auto archive = ZipArchive::open(bytes);
        ASSERT_TRUE(archive);
        auto entry = archive->entry(0);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->declared_size, c.declared);
        auto read = archive->read(*entry, c.cap);
        if (c.error) {
            // Printing the declared size identifies the failing case, since several cases share
            // the same data.
            EXPECT_EQ(read.error(), *c.error) << c.declared;
        } else {
            EXPECT_EQ(read.value(), c.data) << c.declared;
        }
    }
}

}  // namespace
}  // namespace karvo::core::zip
