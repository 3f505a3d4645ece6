// The backlog block: its byte layout, the oldest entries falling off the front at 40000 bytes,
// and the replay of a page with the records in force.
#include "text/message/message_fixture.h"

#include "text/control_record.h"

namespace tavrin {
namespace {

using namespace test;

std::string tail(const Backlog& b, size_t n) {
    auto bytes = b.bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()) + Backlog::kSize - n, n);
}

TEST(Backlog, EntriesArePackedAgainstTheEndNewestLast) {
    Backlog b;
    b.add_text("abc");
    EXPECT_EQ(tail(b, 6), std::string("abc\0\x06\x00", 6));
    b.add_record("p");
    EXPECT_EQ(tail(b, 11), std::string("abc\0\x06\x00\\p\0\x05\x00", 11));
    // Everything in front is still zero.
    auto bytes = b.bytes();
    for (size_t k = 0; k < Backlog::kSize - 11; ++k) ASSERT_EQ(bytes[k], 0) << k;
    auto entries = b.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "abc");
    EXPECT_EQ(entries[1], "\\p");
}

TEST(Backlog, OldEntriesFallOffTheFront) {
    struct Case {
        size_t text_length, count;
    };
    // Entry sizes that fill the block exactly and ones that leave a cut entry at the front.
    constexpr Case kCases[] = {{97, 1000}, {6, 10000}, {1000, 100}, {255, 300}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text_length);
        Backlog b;
        for (size_t k = 0; k < c.count; ++k) {
            std::string text = std::to_string(k);
            text.resize(c.text_length, '.');
            b.add_text(text);
        }
        size_t kept = Backlog::kSize / (c.text_length + 3);
        auto entries = b.entries();
        ASSERT_EQ(entries.size(), std::min(kept, c.count));
        EXPECT_EQ(entries.back().substr(0, std::to_string(c.count - 1).size()), std::to_string(c.count - 1));
        std::string oldest = std::to_string(c.count - entries.size());
        EXPECT_EQ(entries.front().substr(0, oldest.size()), oldest);
    }
}

// The block moves along a larger buffer; every byte of it must be what shifting the whole block
// by each entry gives, across many moves back to the buffer's front, and a block written from a
// save must be what later entries are added to.
TEST(Backlog, TheBlockIsAlwaysTheShiftedBlock) {
    std::vector<uint8_t> model(Backlog::kSize, 0);
    auto add_to_model = [&](const std::string& text) {
        size_t size = text.size() + 3;
        model.erase(model.begin(), model.begin() + static_cast<ptrdiff_t>(size));
        model.insert(model.end(), text.begin(), text.end());
        model.push_back(0);
        model.push_back(static_cast<uint8_t>(size & 0xFF));
        model.push_back(static_cast<uint8_t>(size >> 8));
    };
    auto same = [&](const Backlog& b) {
        auto bytes = b.bytes();
        return std::equal(bytes.begin(), bytes.end(), model.begin());
    };
    Backlog b;
    uint32_t seed = 7;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 1103515245u + 12345u;
        std::string text(1 + (seed >> 16) % 700, static_cast<char>('a' + k % 26));
        b.add_text(text);
        add_to_model(text);
        ASSERT_TRUE(same(b)) << "after entry " << k;
        if (k == 1500) { // a load puts a saved block in place
            for (size_t n = 0; n < Backlog::kSize; ++n) model[n] = static_cast<uint8_t>(n * 31);
            std::copy(model.begin(), model.end(), b.bytes().begin());
        }
    }
    b.clear();
    std::fill(model.begin(), model.end(), 0);
    EXPECT_TRUE(same(b));
}

TEST(Backlog, AnEntryLongerThanTheBlockKeepsItsEnd) {
    Backlog b;
    std::string text(50000, 'x');
    text += "END";
    b.add_text(text);
    auto entries = b.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size(), Backlog::kSize - 3);
    EXPECT_EQ(entries[0].substr(entries[0].size() - 3), "END");
}

TEST(Backlog, DamagedBytesEndTheWalkWithoutReadingOutside) {
    Backlog b;
    b.add_text("kept");
    auto bytes = b.bytes();
    bytes[Backlog::kSize - 8] = 0xFF; // the entry before claims to be huge
    bytes[Backlog::kSize - 9] = 0xFF;
    bytes[Backlog::kSize - 10] = 0;
    auto entries = b.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "kept");
}

TEST_F(MessageWindowTest, ReplayDrawsAPageWithItsColoursAndKeepsTheWindow) {
    show("あいう");
    text().execute_record("p");
    text().execute_record("w");
    text().execute_record(record::make('c', {0x0000FF, -1}));
    show("えお");
    text().execute_record("n");
    show("ハル「かき」");
    EXPECT_EQ(text().backlog_pages(), 2);
    TextStyle before = style();
    renderer.drawn.clear();

    ASSERT_TRUE(text().replay_backlog_page(1, kNoPage));
    ASSERT_EQ(renderer.drawn.size(), 1u);
    EXPECT_EQ(renderer.drawn[0].text, "あいう");
    EXPECT_EQ(renderer.drawn[0].color, 0xFFFFFF);

    renderer.drawn.clear();
    ASSERT_TRUE(text().replay_backlog_page(0, kNoPage));
    ASSERT_EQ(renderer.drawn.size(), 2u);
    EXPECT_EQ(renderer.drawn[0].text, "えお");
    EXPECT_EQ(renderer.drawn[0].color, 0xFF);
    EXPECT_EQ(renderer.drawn[1].text, "ハル「かき」"); // the history shows who speaks
    EXPECT_EQ(renderer.drawn[1].y, 25);

    EXPECT_FALSE(text().replay_backlog_page(2, kNoPage));
    // Nothing of the replay stays: the window's state and the backlog are as before.
    EXPECT_EQ(style().pen_x, before.pen_x);
    EXPECT_EQ(style().pen_y, before.pen_y);
    EXPECT_EQ(style().color, before.color);
    EXPECT_EQ(text().backlog_pages(), 2);
}

} // namespace
} // namespace tavrin
