// Fuzz target of the environment file reader. The input is the main file; every chained file
// name opens the same bytes, so "#chain" loops run until the line limit stops them. Every key
// accessor runs over the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/environment.h"
#include "diag/diag.h"
#include "platform/platform.h"

namespace {

// Opening never fails here, so no box is ever shown; answer Cancel if one were.
class SilentPlatform : public tavrin::Platform {
  public:
    tavrin::BoxAnswer message_box(std::string_view, std::string_view, tavrin::BoxButtons,
                                  tavrin::BoxIcon) override {
        return tavrin::BoxAnswer::Cancel;
    }
    void set_clipboard_text(std::string_view) override {}
    std::string clipboard_text() override { return {}; }
    uint32_t clock_ms() override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilentPlatform platform;
    tavrin::Diag diag(platform);
    tavrin::Environment env(diag);
    const std::string content(reinterpret_cast<const char*>(data), size);
    env.read("tavrin.env", [&](std::string_view) { return std::optional<std::string>(content); });

    size_t total = 0;
    for (const auto& e : env.entries()) {
        if (e.value.size() > tavrin::Environment::kMacroSlotLength)
            __builtin_trap(); // an expansion may be empty
        total += e.value.size();
        (void)env.get_int(e.name, 0);
    }
    for (size_t k = 0; k < static_cast<size_t>(tavrin::EnvInt::Count); ++k)
        total += env.value(static_cast<tavrin::EnvInt>(k));
    for (size_t k = 0; k < static_cast<size_t>(tavrin::EnvText::Count); ++k)
        total += env.text(static_cast<tavrin::EnvText>(k)).size();
    int fps = env.max_fps();
    if (fps < 1 || fps > 80) __builtin_trap();
    total += env.menu_trim().removed.size() + static_cast<size_t>(env.movie_method());
    return total == 0 ? 0 : 0;
}
