/*
 * Keeps decoded pictures as protected page copies in a list ordered most recently used first, each
 * charged its byte size plus a fixed extra per depth. insert and set_capacity both end in evict,
 * which drops entries from the back, releasing their pages by force, until the total fits. find
 * moves a hit to the front; peek leaves the order alone.
 */
#include "graphics/picture_cache.h"

#include <algorithm>
#include <cstring>

#include "common/sjis.h"

namespace tavrin {

Page* copy_page(PageList& pages, const Page& source, bool is_protected) {
    Page* copy = pages.create(source.width, source.height, source.bits_per_pixel, is_protected, false);
    if (!copy) return nullptr;
    copy->palette = source.palette;
    // Padding included: every byte of the copy is written.
    std::memcpy(copy->pixels(), source.pixels(), source.byte_size());
    return copy;
}

size_t PictureCache::capacity_for(std::optional<uint64_t> available_bytes) {
    // Without a figure the system counts as 1 GiB, whose half, 512 MiB, is clamped to 256 MiB;
    // with 20 MiB available, 10 MiB rises to 16 MiB.
    uint64_t available = available_bytes.value_or(uint64_t{1} << 30);
    uint64_t half = available / 2;
    return static_cast<size_t>(std::clamp<uint64_t>(half, kMinCapacity, kMaxCapacity));
}

size_t PictureCache::cost_of(const Page& page) {
    return page.byte_size() + (page.is_8bit ? kExtraCost8Bit : kExtraCost32Bit);
}

void PictureCache::set_capacity(size_t bytes) {
    capacity_ = bytes;
    evict();
}

PageId PictureCache::find(std::string_view base_name) {
    std::string key = sjis::folded(base_name);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        // splice relinks the node at the front without copying the entry, so eviction from the
        // back takes the least recently found.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().page;
    }
    return kNoPage;
}

PageId PictureCache::peek(std::string_view base_name) const {
    std::string key = sjis::folded(base_name);
    for (const Entry& e : entries_)
        if (e.key == key) return e.page;
    return kNoPage;
}

bool PictureCache::insert(std::string_view base_name, std::string_view extension, const Page& page) {
    // A capacity of 0 makes storing a successful no-op, so callers see no failure.
    if (capacity_ == 0) return true;
    std::string key = sjis::folded(base_name);
    // A picture stored again replaces its old copy.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        total_cost_ -= it->cost;
        pages_.release(it->page, true);
        entries_.erase(it);
        break;
    }
    Page* copy = copy_page(pages_, page, true);
    if (!copy) return false;
    Entry e{std::move(key), std::string(extension), copy->id, cost_of(*copy)};
    total_cost_ += e.cost;
    entries_.push_front(std::move(e));
    evict();
    return true;
}

void PictureCache::evict() {
    while (!entries_.empty() && total_cost_ > capacity_) {
        total_cost_ -= entries_.back().cost;
        pages_.release(entries_.back().page, true);
        entries_.pop_back();
    }
}

void PictureCache::clear() {
    for (const Entry& e : entries_) pages_.release(e.page, true);
    entries_.clear();
    total_cost_ = 0;
}

} // namespace tavrin
