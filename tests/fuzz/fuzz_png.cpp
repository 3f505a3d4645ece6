// PNG files from untrusted bytes through the libpng wrapper: errors must come back as results
// (libpng's longjmp stays inside the wrapper), never as a crash or a write outside the rows.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/page.h"
#include "graphics/png_reader.h"

namespace {

struct Target {
    tavrin::PageList pages;
    tavrin::Page* page = nullptr;
};

tavrin::PngTarget make_target(void* context, const tavrin::PngHeader& header) {
    auto* t = static_cast<Target*>(context);
    t->page = t->pages.create(static_cast<int32_t>(header.width), static_cast<int32_t>(header.height), 32);
    if (!t->page) return {};
    return {t->page->pixels(), static_cast<size_t>(t->page->stride)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    uint32_t w = 0, h = 0;
    tavrin::read_png_size(file, w, h);
    Target target;
    tavrin::PngHeader header;
    tavrin::PngResult result = tavrin::read_png(file, 1024, header, make_target, &target);
    if (result == tavrin::PngResult::Ok && (!target.page || header.bit_depth != 8)) std::abort();
    return 0;
}
