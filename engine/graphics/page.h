// Pages: off-screen pictures in plain memory, and the list that owns every one of them.
//
// Layout: rows top-down; 32-bit pixels are blue, green, red, fourth byte; 24-bit pixels blue,
// green, red; 8-bit pixels index a 256-entry palette (blue, green, red, 0) or hold alpha values.
// Stride: 8-bit width rounded up to 4; 24-bit width * 3 rounded up to 4; 32-bit width * 4.
// Pixel memory starts on a 16-byte boundary, so rows are 16-byte aligned whenever the stride is a
// multiple of 16.
//
// Scripts hold pages as 32-bit ids. Ids are never 0, are checked against the list on every use and
// are handed out from a running counter, so a released id stays invalid for a long time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tavrin {

using PageId = uint32_t;
inline constexpr PageId kNoPage = 0;

// Pictures read from files are at most this many pixels wide and high: a header cannot make the
// loader ask for more memory than a real picture needs.
inline constexpr int32_t kMaxPictureSide = 16384;

// Alignment of every page's first pixel byte.
inline constexpr size_t kPageAlignment = 16;

struct PageMemoryDeleter {
    void operator()(uint8_t* p) const;
};
using PageMemory = std::unique_ptr<uint8_t[], PageMemoryDeleter>;

struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;          // bytes per row
    bool is_protected = false;   // never freed by page_release or the bulk release
    bool is_8bit = false;
    int32_t bits_per_pixel = 32; // 8, 24 or 32
    bool owns_alpha = false;     // the alpha page was created with this page and goes with it
    int32_t draw_mode = 0;       // how sprite composition draws this page
    PageId alpha = kNoPage;      // 8-bit page holding this page's transparency (255 = transparent)
    std::array<uint8_t, 1024> palette{}; // 8-bit pages: 256 entries of blue, green, red, 0
    PageMemory memory;           // stride * height bytes, 16-byte aligned
    PageId id = kNoPage;

    uint8_t* pixels() { return memory.get(); }
    const uint8_t* pixels() const { return memory.get(); }
    uint8_t* row(int32_t y) { return memory.get() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
    const uint8_t* row(int32_t y) const {
        return memory.get() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    }
    size_t byte_size() const { return static_cast<size_t>(stride) * static_cast<size_t>(height); }
    int32_t bytes_per_pixel() const { return bits_per_pixel / 8; }
};

// Bytes per row for a width and bit depth; -1 when the width is negative or the row too long.
int32_t page_stride(int32_t width, int32_t bits_per_pixel);

// A page outside any list (a scratch or presentation buffer); null when the size is not allowed or
// the memory cannot be had. The size rules and pixel layout are those of PageList::create.
std::unique_ptr<Page> make_page(int32_t width, int32_t height, int32_t bits_per_pixel, bool zeroed = true);

// The grey palette: entry i = (i, i, i, 0).
void set_grey_palette(Page& page);

// --- Clipping --------------------------------------------------------------------------------

struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w < 1 || h < 1; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A negative x moves the left edge to 0 and shortens w by as much (y and h alike); w and h are
// then cut at the right and bottom edges. Returns false when nothing is left (w or h below 1).
bool clip_rect(const Page& page, Rect& r);
bool clip_rect(int32_t page_width, int32_t page_height, Rect& r);

// A copy of `src` (a rectangle of the source page) to the point (dx, dy) of the destination:
// clipped against the source first, moving the destination point by what was cut at the left or
// top; then against the destination, moving the source rectangle by what was cut there. Both end
// with the same width and height. Returns false when nothing is left.
bool clip_copy(const Page& source, Rect& src, const Page& dest, int32_t& dx, int32_t& dy);
bool clip_copy(int32_t source_width, int32_t source_height, Rect& src, int32_t dest_width, int32_t dest_height,
               int32_t& dx, int32_t& dy);

// --- The page list -----------------------------------------------------------------------------

class PageList {
public:
    PageList() = default;
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    // Largest pixel block one page may have; larger requests fail like an allocation failure.
    static constexpr size_t kMaxPageBytes = size_t{1} << 31;

    // A new page with zeroed pixels, at the head of the list. Any width and height are accepted
    // (the height's absolute value is used); null when the size is negative, too large or the
    // memory cannot be had. 8-bit pages get the grey palette. `zeroed` false leaves the pixels
    // as the allocator gives them: only for callers that write every byte (decoders, copies).
    Page* create(int32_t width, int32_t height, int32_t bits_per_pixel, bool is_protected = false,
                 bool zeroed = true);
    // An 8-bit page with the grey palette. Pixels are always zeroed; `clear` is kept for callers
    // that state their intent.
    Page* create_8bit(int32_t width, int32_t height, bool is_protected = false, bool clear = true);

    // Unlinks and frees the page; without force a protected page is left alone. Owned alpha pages
    // are not touched (see release_with_owned_alpha). Returns true when the page was freed.
    bool release(PageId id, bool force = false);
    // page_release's rule: an owned alpha page that is still a page goes first (unless protected),
    // then the page itself (unless protected).
    void release_with_owned_alpha(PageId id);
    void release_all_unprotected();
    void release_every_page();

    bool is_page(PageId id) const { return id != kNoPage && pages_.count(id) != 0; }
    Page* find(PageId id);
    const Page* find(PageId id) const;

    // A new 32-bit page with the pixels of a 24-bit page (fourth byte 0); the 24-bit page is
    // released (forced). Null when `page24` is not a 24-bit page of this list or memory fails.
    Page* to_32bit(PageId page24);

    size_t count() const { return pages_.size(); }
    // Live ids, newest first (ids come from a running counter).
    std::vector<PageId> ids() const;

private:
    PageId next_id();

    std::unordered_map<PageId, std::unique_ptr<Page>> pages_;
    PageId last_id_ = 0;
};

} // namespace tavrin
