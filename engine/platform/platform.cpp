/*
 * Gives every backend a sleeping wait and one exit path: the before_exit hook, then a flush of all
 * C streams, then exit.
 */
#include "platform/platform.h"

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tavrin {

void Platform::wait(uint32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Platform::exit_process(int code) {
    before_exit(code);
    std::fflush(nullptr);
    std::exit(code);
}

} // namespace tavrin
