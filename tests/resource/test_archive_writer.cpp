// Writing archives: what the writer produces must read back through the engine's reader and
// answer every name the way the engine asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive_test_util.h"
#include "common/crc32.h"
#include "common/file_ptr.h"
#include "resource/archive.h"
#include "resource/archive_writer.h"

namespace tavrin {
namespace {

namespace stdfs = std::filesystem;
using test::parse_bytes;

// Two well-known names with one CRC-32: a V1/V2 archive cannot hold both.
static_assert(crc32("plumless") == crc32("buckeroo"));

// Reads a little-endian 32-bit value at byte offset `at`. The top byte is widened to uint32_t
// before the shift by 24, so a byte of 0x80 or more does not shift into the sign bit of int.
uint32_t u32_at(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// A scratch directory for one test, created on construction and removed with its contents on
// destruction.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name joins the test name, the run's random seed and this object's address, so
        // folders alive at the same time in one process get different paths.
        path_ = stdfs::temp_directory_path() /
                ("tavrin_arcw_" + std::string(info->name()) + "_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        // Leftovers from an earlier run under the same name are cleared first. create_directories
        // throws if the folder cannot be made.
        stdfs::remove_all(path_);
        stdfs::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    std::string file(const std::string& name, const std::string& contents) const {
        std::string p = (path_ / name).string();
        // Binary mode stores bytes such as '\0' and '\n' unchanged. The temporary stream closes at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << contents;
        return p;
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }

private:
    stdfs::path path_;
};

// Stored names (Shift-JIS) and the different spellings the engine may be asked for them by.
struct NamedContent {
    // The name handed to the writer.
    std::string stored;
    // Names that a lookup must resolve to this entry: other letter cases, and names with folder
    // parts joined by '/' or '\\'.
    std::vector<std::string> requested;
    // The entry's content; it may hold NUL bytes or be empty.
    std::string bytes;
};

// The seven entries cover ASCII and full-width case folding, a stored name whose second byte is
// 0x5C (the value of a backslash), content with embedded NULs, an empty entry and a 70000-byte
// entry.
std::vector<NamedContent> sample_contents() {
    return {
        {"BG01.PNG", {"bg01.png", "BG01.PNG", "cg/Bg01.Png", "a\\b\\bg01.png"}, "picture bytes"},
        {"\x82\x61\x82\x66\x82\x4F\x82\x51.png", // ＢＧ０２.png
         {"\x82\x82\x82\x87\x82\x4F\x82\x51.PNG", "x/\x82\x61\x82\x66\x82\x4F\x82\x51.png"}, "full-width"},
        {"\x83\x41" "B.ogg", {"\x83\x41" "b.ogg", "voice/\x83\x41" "B.OGG"}, "katakana a"},
        {"\x95\x5C.txt", {"\x95\x5C.TXT", "data\\\x95\x5C.txt"}, "hyou"},
        {"ai0001.ogg", {"AI0001.ogg", "sound/[ai]/ai0001.ogg"}, std::string("voice\0with\0zeros", 16)},
        {"empty.dat", {"EMPTY.DAT"}, ""},
        {"z.bin", {"Z.bin"}, std::string(70000, 'z')},
    };
}

std::vector<ArchiveInput> inputs_of(const std::vector<NamedContent>& contents) {
    std::vector<ArchiveInput> inputs;
    for (const NamedContent& c : contents) inputs.push_back(archive_bytes(c.stored, c.bytes));
    return inputs;
}

TEST(ArchiveWriter, RoundTripFindsEveryNameInEveryVersion) {
    const std::vector<NamedContent> contents = sample_contents();
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::string error;
        // On failure build_archive returns an empty optional and writes the reason into `error`.
        std::optional<std::string> bytes = build_archive(version, inputs_of(contents), &error);
        ASSERT_TRUE(bytes) << error;
        auto archive = parse_bytes(*bytes);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->version, version);
        EXPECT_EQ(archive->header.count, contents.size());
        for (const NamedContent& c : contents) {
            for (const std::string& name : c.requested) {
                SCOPED_TRACE(name);
                // find_in_archive applies the engine's folding and folder stripping to `name`
                // before it searches.
                auto loc = find_in_archive(*archive, name);
                ASSERT_TRUE(loc);
                EXPECT_EQ(test::entry_bytes(*bytes, *loc), c.bytes);
            }
        }
        // A prefix of a stored name must not match.
        EXPECT_FALSE(find_in_archive(*archive, "bg01.pn"));
    }
}

TEST(ArchiveWriter, LayoutIsSortedContiguousAndZeroReserved) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::optional<std::string> bytes = build_archive(version, inputs_of(sample_contents()));
        ASSERT_TRUE(bytes);
        // Bytes 20 to 27 of the header must be zero in every version.
        EXPECT_EQ(u32_at(*bytes, 20), 0u);
        EXPECT_EQ(u32_at(*bytes, 24), 0u);
        auto archive = parse_bytes(*bytes);
        ASSERT_TRUE(archive);
        const size_t n = archive_entry_count(*archive);
        // A V1 index takes (n + 1) * 8 bytes, V2 takes 12 bytes per entry and V3 takes 16. With
        // the seven sample entries that gives 64, 84 and 112 bytes.
        const size_t index_size = version == 1 ? (n + 1) * 8 : n * (version == 2 ? 12 : 16);
        // The first data byte follows directly after the header and the index.
        uint32_t expected_offset = static_cast<uint32_t>(kArcHeaderSize + index_size);
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) {
                // Strictly ascending hashes mean the index is sorted and holds no duplicate hash.
                if (version == 3) EXPECT_LT(archive->index64[i - 1].hash, archive->index64[i].hash);
                else EXPECT_LT(archive->index32[i - 1].hash, archive->index32[i].hash);
            }
            ArcLocation loc = archive_entry_location(*archive, i);
            EXPECT_EQ(loc.offset, expected_offset) << "data in index order, without gaps";
            expected_offset += loc.size;
        }
        EXPECT_EQ(expected_offset, bytes->size()) << "the file ends with the last data byte";
    }
}

TEST(ArchiveWriter, RefusesWhatTheEngineCouldNotServe) {
    // Each case names the input, the version, the entries and a piece of text that the error
    // message must contain.
    struct Case {
        const char* what;
        int version;
        std::vector<ArchiveInput> inputs;
        const char* message_part;
    } cases[] = {
        {"CRC-32 collision in V1", 1, {archive_bytes("plumless", "a"), archive_bytes("buckeroo", "b")}, "collide"},
        {"CRC-32 collision in V2", 2, {archive_bytes("plumless", "a"), archive_bytes("buckeroo", "b")}, "collide"},
        {"one name in two cases", 3, {archive_bytes("a.png", "a"), archive_bytes("A.PNG", "b")}, "same name"},
        {"full-width case", 2, {archive_bytes("\x82\x60.png", "a"), archive_bytes("\x82\x81.png", "b")}, "same name"},
        {"folder part in a name", 3, {archive_bytes("cg/a.png", "a")}, "bare file name"},
        {"empty name", 3, {archive_bytes("", "a")}, "bare file name"},
        {"no entries", 3, {}, "at least one"},
        {"unknown version", 4, {archive_bytes("a.png", "a")}, "version"},
        {"missing source file", 3, {archive_file("a.png", "/nonexistent/tavrin/a.png", "a.png")}, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // Every case must fail and leave a reason that contains message_part.
        EXPECT_FALSE(build_archive(c.version, c.inputs, &error));
        EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    }
    // The collision message names both entries by their labels.
    std::string error;
    // The result is not checked here, only the error text. The third argument of archive_file is
    // the label that the message must show.
    build_archive(2, {archive_file("plumless", "/x", "dir/plumless"), archive_bytes("buckeroo", "b")}, &error);
    EXPECT_NE(error.find("dir/plumless"), std::string::npos) << error;
    EXPECT_NE(error.find("buckeroo"), std::string::npos) << error;
    // 64 bits tell them apart.
    EXPECT_TRUE(build_archive(3, {archive_bytes("plumless", "a"), archive_bytes("buckeroo", "b")}));
}

TEST(ArchiveWriter, StreamsSourceFilesToTheSameBytes) {
    TempFolder tmp;
    // Bytes i * 7 repeat only every 256 positions, because 7 and 256 share no factor, so a shifted
    // or dropped block changes the output.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    const std::vector<ArchiveInput> from_memory = {archive_bytes("big.bin", big), archive_bytes("small.txt", "hello")};
    const std::vector<ArchiveInput> from_files = {archive_file("big.bin", tmp.file("big", big)),
                                                  archive_file("small.txt", tmp.file("small", "hello"))};
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::optional<std::string> expected = build_archive(version, from_memory);
        ASSERT_TRUE(expected);
        // Streaming from files must give the same bytes as building from memory.
        EXPECT_EQ(build_archive(version, from_files), expected);

        const std::string target = tmp.path("out.arc");
        // The archive goes to disk; the result reports success, the entry count and the file size.
        ArchiveWriteResult result = write_archive_file(target, version, from_files);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.entry_count, 2u);
        EXPECT_EQ(result.file_size, expected->size());
        std::ifstream in(target, std::ios::binary);
        std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, *expected);
        // After success, no file named target + ".part" remains beside the archive.
        EXPECT_FALSE(stdfs::exists(target + ".part"));
    }
}

TEST(ArchiveWriter, FailedWriteLeavesNoArchive) {
    TempFolder tmp;
    const std::string target = tmp.path("out.arc");
    // The V2 collision makes the write fail.
    ArchiveWriteResult result = write_archive_file(target, 2, {archive_bytes("plumless", "a"), archive_bytes("buckeroo", "b")});
    EXPECT_FALSE(result.ok);
    // A failed write leaves neither the target file nor a ".part" file.
    EXPECT_FALSE(stdfs::exists(target));
    EXPECT_FALSE(stdfs::exists(target + ".part"));
}

TEST(ArchiveWriter, RefusesArchivesOf2GiB) {
    TempFolder tmp;
    // A sparse file: measured, never read, because the size check comes first.
    const std::string huge = tmp.file("huge", "");
    std::error_code ec;
    // The file is 60 bytes short of 2^31. The header, the index and the 5-byte second entry must
    // share those 60 bytes.
    stdfs::resize_file(huge, (uint64_t{1} << 31) - 60, ec);
    // File systems that cannot resize the file this way skip the test instead of failing it.
    if (ec) GTEST_SKIP() << "cannot make a sparse file here: " << ec.message();
    std::string error;
    EXPECT_FALSE(build_archive(3, {archive_file("huge.bin", huge), archive_bytes("b.txt", "bytes")}, &error));
    EXPECT_NE(error.find("2 GiB"), std::string::npos) << error;
}

} // namespace
} // namespace tavrin
