// The picture cache: decoded pictures kept as private protected pages, most recently used first,
// within a byte budget. Entries are keyed by the picture's base name (no folder, no extension),
// compared without regard to case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/page.h"

namespace tavrin {

class PictureCache {
public:
    static constexpr size_t kMinCapacity = size_t{16} << 20;
    static constexpr size_t kMaxCapacity = size_t{256} << 20;
    // What an entry costs beyond its pixels (the platform bitmap's bookkeeping of old).
    static constexpr size_t kExtraCost8Bit = 1656;
    static constexpr size_t kExtraCost32Bit = 632;

    // Half the available memory (half of 1 GiB when the system does not say), held within
    // 16..256 MiB.
    static size_t capacity_for(std::optional<uint64_t> available_bytes);

    explicit PictureCache(PageList& pages) : pages_(pages) {}
    ~PictureCache() { clear(); }
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // 0 switches the cache off.
    void set_capacity(size_t bytes);
    size_t capacity() const { return capacity_; }
    size_t total_cost() const { return total_cost_; }
    size_t entry_count() const { return entries_.size(); }

    // The cached page of `base_name`, moved to the front; kNoPage when absent.
    PageId find(std::string_view base_name);
    // The cached page without changing the order (size queries).
    PageId peek(std::string_view base_name) const;
    // Stores a protected copy of `page` at the front, then evicts from the back until the budget
    // holds (a picture larger than the whole budget leaves again at once). False when the copy
    // could not be made.
    bool insert(std::string_view base_name, std::string_view extension, const Page& page);
    void clear();

    static size_t cost_of(const Page& page);

private:
    struct Entry {
        std::string key; // folded base name
        std::string extension;
        PageId page = kNoPage;
        size_t cost = 0;
    };
    void evict();

    PageList& pages_;
    std::list<Entry> entries_;
    size_t capacity_ = kMinCapacity;
    size_t total_cost_ = 0;
};

// A new unprotected page with the same size, depth, palette and pixels; null when memory fails.
Page* copy_page(PageList& pages, const Page& source, bool is_protected = false);

} // namespace tavrin
