// Environment::load: the environment reader fed from the resource storage. Kept apart from the
// reader so that programs that never read a game folder do not pull in the mount list.
#include <cstdio>

#include "config/environment.h"
#include "resource/resources.h"

namespace tavrin {

int Environment::load(Resources& resources, std::string_view file_name) {
    // Nothing past 400 lines of 511 bytes can ever be read, so a huge file is not read whole.
    constexpr size_t kMaxUsefulBytes = static_cast<size_t>(kMaxLines) * kMaxLineLength;
    read(file_name, [&](std::string_view name) -> std::optional<std::string> {
        FilePtr file = resources.ffopen(name, "rb");
        if (!file) return std::nullopt;
        // An archive member's stream runs on past the member: its size bounds the read.
        size_t left = std::min<size_t>(resources.size(name), kMaxUsefulBytes);
        std::string content(left, '\0');
        size_t got = std::fread(content.data(), 1, left, file.get());
        content.resize(got);
        return content;
    });
    return 0;
}

} // namespace tavrin
