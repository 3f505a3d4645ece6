// An owned C stream: closed when it goes out of scope.
#pragma once
#include <cstdio>
#include <memory>

namespace tavrin {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace tavrin
