// JPEG files from untrusted bytes through the libjpeg wrapper: fatal errors must come back as
// results (libjpeg's longjmp stays inside the wrapper), never as a crash.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/jpeg_reader.h"
#include "graphics/page.h"

namespace {

struct Target {
    tavrin::PageList pages;
    tavrin::Page* page = nullptr;
};

tavrin::JpegTarget make_target(void* context, uint32_t width, uint32_t height) {
    auto* t = static_cast<Target*>(context);
    t->page = t->pages.create(static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
    if (!t->page) return {};
    return {t->page->pixels(), static_cast<size_t>(t->page->stride)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> file(data, size);
    uint32_t w = 0, h = 0;
    tavrin::read_jpeg_size(file, w, h);
    Target target;
    tavrin::JpegResult result = tavrin::read_jpeg(file, 512, make_target, &target);
    if (result == tavrin::JpegResult::Ok) {
        if (!target.page) std::abort();
        for (size_t i = 3; i < target.page->byte_size(); i += 4)
            if (target.page->pixels()[i] != 0) std::abort();
    }
    return 0;
}
