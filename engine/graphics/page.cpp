/*
 * Page memory, row strides, clipping and the page list. make_page checks the size and allocates
 * one page. PageList::create then gives the page an id from next_id and stores it in an id-keyed
 * map that owns it, and every other list call finds pages by that id. The clipping helpers work on
 * plain numbers and use 64-bit intermediates, so script values cannot wrap.
 */
#include "graphics/page.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrin {

// The memory comes from the aligned nothrow operator new[] in make_page, so it must go back
// through the aligned operator delete[] with the same alignment.
void PageMemoryDeleter::operator()(uint8_t* p) const {
    ::operator delete[](p, std::align_val_t(kPageAlignment));
}

int32_t page_stride(int32_t width, int32_t bits_per_pixel) {
    if (width < 0) return -1;
    int64_t bytes = 0;
    switch (bits_per_pixel) {
    // Rows are rounded up to a multiple of 4 bytes. A width of 5 gives 8 bytes at 8 bits, 16 bytes
    // at 24 bits (15 rounded up) and 20 bytes at 32 bits.
    case 8: bytes = (int64_t{width} + 3) & ~int64_t{3}; break;
    case 24: bytes = (int64_t{width} * 3 + 3) & ~int64_t{3}; break;
    case 32: bytes = int64_t{width} * 4; break;
    default: return -1;
    }
    // The work is done in 64 bits so that a huge width is reported as -1 instead of wrapping to a
    // small or negative stride.
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

void set_grey_palette(Page& page) {
    for (int i = 0; i < 256; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        page.palette[i * 4 + 0] = v;
        page.palette[i * 4 + 1] = v;
        page.palette[i * 4 + 2] = v;
        page.palette[i * 4 + 3] = 0;
    }
}

// --- Clipping --------------------------------------------------------------------------------

bool clip_rect(int32_t page_width, int32_t page_height, Rect& r) {
    // 64-bit arithmetic: scripts pass any int, and x + w must not wrap.
    int64_t x = r.x, y = r.y, w = r.w, h = r.h;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (x + w > page_width) w = page_width - x;
    if (y + h > page_height) h = page_height - y;
    // On failure only w and h are written, both clamped to 0 or below, and x and y keep their
    // input values, so r.empty() holds. Example: x = -20, w = 10 gives w = -10 and false.
    if (w < 1 || h < 1) {
        r.w = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(w, 0), INT32_MIN));
        r.h = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(h, 0), INT32_MIN));
        return false;
    }
    r = Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return true;
}

bool clip_rect(const Page& page, Rect& r) {
    return clip_rect(page.width, page.height, r);
}

bool clip_copy(int32_t source_width, int32_t source_height, Rect& src, int32_t dest_width, int32_t dest_height,
               int32_t& dx, int32_t& dy) {
    int64_t sx = src.x, sy = src.y, w = src.w, h = src.h, x = dx, y = dy;
    auto give_up = [&] {
        src.w = 0;
        src.h = 0;
        return false;
    };
    // Against the source page: what is cut at the left or top moves the destination point too.
    if (sx < 0) {
        w += sx;
        x -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        y -= sy;
        sy = 0;
    }
    if (sx + w > source_width) w = source_width - sx;
    if (sy + h > source_height) h = source_height - sy;
    // A rectangle wholly outside the source stops here, before the destination is looked at.
    // Example: src {-2, 0, 10, 10} to dx = 5 has become sx 0, w 8, dx 7.
    if (w < 1 || h < 1) return give_up();
    // Against the destination page: what is cut there moves the source rectangle.
    if (x < 0) {
        w += x;
        sx -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        sy -= y;
        y = 0;
    }
    if (x + w > dest_width) w = dest_width - x;
    if (y + h > dest_height) h = dest_height - y;
    // Continuing the example with a destination 12 wide: 7 + 8 > 12, so w becomes 5, and the
    // result is src {0, 0, 5, 10} at dx 7.
    if (w < 1 || h < 1) return give_up();
    src = Rect{static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    dx = static_cast<int32_t>(x);
    dy = static_cast<int32_t>(y);
    return true;
}

bool clip_copy(const Page& source, Rect& src, const Page& dest, int32_t& dx, int32_t& dy) {
    return clip_copy(source.width, source.height, src, dest.width, dest.height, dx, dy);
}

// --- The page list -----------------------------------------------------------------------------

PageId PageList::next_id() {
    // A running counter: a released id comes back only after four thousand million pages.
    do {
        ++last_id_;
    } while (last_id_ == kNoPage || pages_.count(last_id_) != 0);
    return last_id_;
}

std::unique_ptr<Page> make_page(int32_t width, int32_t height, int32_t bits_per_pixel, bool zeroed) {
    // The height is negated below, and -INT32_MIN cannot be represented.
    if (height == INT32_MIN) return nullptr;
    int32_t rows = height < 0 ? -height : height;
    int32_t stride = page_stride(width, bits_per_pixel);
    if (stride < 0) return nullptr;
    // The product is formed in size_t, so the limit check on the next line sees the true byte
    // count.
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    if (bytes > PageList::kMaxPageBytes) return nullptr;

    auto page = std::make_unique<Page>();
    // At least one byte so that every page has a valid pixel pointer.
    size_t alloc = std::max<size_t>(bytes, 1);
    // A nothrow allocation, so a failure comes back as null and the caller decides what to do.
    auto* mem = static_cast<uint8_t*>(::operator new[](alloc, std::align_val_t(kPageAlignment), std::nothrow));
    if (!mem) return nullptr;
    // The whole allocation is cleared, including the spare byte of a zero-size page.
    if (zeroed) std::memset(mem, 0, alloc);
    page->memory.reset(mem);
    page->width = width;
    page->height = rows;
    page->stride = stride;
    page->bits_per_pixel = bits_per_pixel;
    page->is_8bit = bits_per_pixel == 8;
    if (page->is_8bit) set_grey_palette(*page);
    return page;
}

Page* PageList::create(int32_t width, int32_t height, int32_t bits_per_pixel, bool is_protected, bool zeroed) {
    std::unique_ptr<Page> page = make_page(width, height, bits_per_pixel, zeroed);
    if (!page) return nullptr;
    page->is_protected = is_protected;
    // The id is taken only after the allocation has succeeded, so a failed creation uses up no id.
    page->id = next_id();
    Page* raw = page.get();
    pages_.emplace(raw->id, std::move(page));
    return raw;
}

Page* PageList::create_8bit(int32_t width, int32_t height, bool is_protected, bool clear) {
    (void)clear; // new pages always start zeroed
    return create(width, height, 8, is_protected);
}

bool PageList::release(PageId id, bool force) {
    auto it = pages_.find(id);
    if (it == pages_.end()) return false;
    // A false return tells the caller nothing was freed. release_with_owned_alpha relies on this
    // to decide whether to clear the alpha link.
    if (it->second->is_protected && !force) return false;
    pages_.erase(it);
    return true;
}

void PageList::release_with_owned_alpha(PageId id) {
    Page* page = find(id);
    if (!page) return;
    // The alpha page is handled before the page's own protection is looked at. A protected page
    // can therefore lose its owned alpha page while the page itself stays.
    if (page->owns_alpha && is_page(page->alpha)) {
        PageId alpha = page->alpha;
        // Only a successful release clears the link. A protected alpha page stays linked and
        // owned.
        if (release(alpha, false)) {
            page->alpha = kNoPage;
            page->owns_alpha = false;
        }
    }
    release(id, false);
}

void PageList::release_all_unprotected() {
    // erase returns the following iterator, so the loop advances only when nothing was erased.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (it->second->is_protected)
            ++it;
        else
            it = pages_.erase(it);
    }
}

void PageList::release_every_page() {
    // Protected pages go too. last_id_ is kept, so ids handed out afterwards still do not repeat
    // earlier ones.
    pages_.clear();
}

Page* PageList::find(PageId id) {
    if (id == kNoPage) return nullptr;
    auto it = pages_.find(id);
    return it == pages_.end() ? nullptr : it->second.get();
}

const Page* PageList::find(PageId id) const {
    if (id == kNoPage) return nullptr;
    auto it = pages_.find(id);
    return it == pages_.end() ? nullptr : it->second.get();
}

Page* PageList::to_32bit(PageId page24) {
    Page* src = find(page24);
    if (!src || src->bits_per_pixel != 24) return nullptr;
    // The new page is made before the old one is released, so on failure the 24-bit page is left
    // as it was. The new page is always unprotected.
    Page* dst = create(src->width, src->height, 32, false);
    if (!dst) return nullptr;
    for (int32_t y = 0; y < src->height; ++y) {
        const uint8_t* s = src->row(y);
        uint8_t* d = dst->row(y);
        for (int32_t x = 0; x < src->width; ++x) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0;
            s += 3;
            d += 4;
        }
    }
    // Forced, so a protected 24-bit page is released as well. Its id stops being valid and callers
    // must switch to the returned page.
    release(page24, true);
    return dst;
}

std::vector<PageId> PageList::ids() const {
    std::vector<PageId> out;
    out.reserve(pages_.size());
    for (const auto& [id, page] : pages_) out.push_back(id);
    // Descending order. Because ids come from a rising counter, larger ids belong to later pages.
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

} // namespace tavrin
