#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace tavrin {

void Platform::exit_process(int code) {
    before_exit(code);
    std::fflush(nullptr);
    std::exit(code);
}

} // namespace tavrin
