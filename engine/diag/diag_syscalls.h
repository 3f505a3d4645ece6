// System calls of the diagnostics: debugout and its message-box form, opening the debug log, and
// script message boxes.
#pragma once
#include <span>

#include "platform/platform.h"
#include "script/syscall.h"

namespace tavrin {

std::span<const SysCall> diag_syscalls();

// A script's box type (the MB_ codes of the Windows API: the button set in bits 0-3, the icon in
// bits 4-7) as the buttons and icon to show.
struct ScriptBoxStyle {
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::Information;
    int set = 0; // the script's button set, 0-6 (an unknown set shows OK)
};
ScriptBoxStyle script_box_style(int32_t box_type);
// The Windows button code (IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDYES 6, IDNO 7, IDTRYAGAIN 10)
// of an answer to a box of that style, always one of the style's own buttons.
int32_t script_box_result(const ScriptBoxStyle& style, BoxAnswer answer);

} // namespace tavrin
