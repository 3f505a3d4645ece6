/*
 * Gathers each subsystem's system-call table into one list of spans, so consumers such as the
 * Markdown reference generator can walk every registered call without knowing the families.
 */
#include "script/syscall_registry.h"

#include "config/config_syscalls.h"
#include "diag/diag_syscalls.h"
#include "graphics/draw/draw_syscalls.h"
#include "graphics/draw/effect_syscalls.h"
#include "graphics/graphics_syscalls.h"
#include "resource/resource_syscalls.h"
#include "save/saves.h"
#include "script/syscalls.h"
#include "sprite/sprites.h"
#include "shell/input.h"
#include "sound/sound_syscalls.h"
#include "text/console_syscalls.h"
#include "text/glyph/glyph_syscalls.h"

namespace tavrin {

// Builds a new vector on each call; each span only views a subsystem's table and copies no rows.
std::vector<std::span<const SysCall>> all_syscall_tables() {
    // Callers see the tables in this order; the docs generator re-sorts rows by name, so its
    // output does not depend on it.
    return {
        flow_syscalls(),
        general_syscalls(),
        variable_syscalls(),
        file_syscalls(),
        diag_syscalls(),
        resource_syscalls(),
        config_syscalls(),
        page_syscalls(),
        picture_syscalls(),
        draw_syscalls(),
        effect_syscalls(),
        sprite_syscalls(),
        motion_syscalls(),
        screen_syscalls(),
        input_syscalls(),
        sound_syscalls(),
        console_syscalls(),
        glyph_syscalls(),
        save_syscalls(),
    };
}

} // namespace tavrin
