// SDL key codes to the Windows virtual-key indexes of the engine's key map.
#include <SDL.h>

#include "platform/sdl/sdl_platform.h"

namespace tavrin {

// Contiguous SDL ranges are offset from the first virtual key of each block; every other key comes
// from the switch, and a key outside both gives 0.
int32_t virtual_key_of(int32_t key) {
    // Letters and digits rely on both code sets running in order, so SDLK_c, two past SDLK_a,
    // yields vk::kA + 2.
    if (key >= SDLK_a && key <= SDLK_z) return vk::kA + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return vk::k0 + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return vk::kF1 + (key - SDLK_F1);
    // F13 through F24 form a separate SDL range that continues twelve steps past vk::kF1, so F13
    // gives kF1 + 12.
    if (key >= SDLK_F13 && key <= SDLK_F24) return vk::kF1 + 12 + (key - SDLK_F13);
    // Keypad 1 to 9 start one past kNumpad0, so keypad 5 gives kNumpad0 + 5; keypad 0 is handled
    // in the switch.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return vk::kNumpad0 + 1 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE: return vk::kBack;
    case SDLK_TAB: return vk::kTab;
    // Both Return keys and keypad Enter share one code, and left and right modifiers below share
    // theirs, so sides cannot be told apart.
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return vk::kReturn;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return vk::kShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return vk::kControl;
    case SDLK_LALT:
    case SDLK_RALT: return vk::kMenu;
    case SDLK_PAUSE: return vk::kPause;
    case SDLK_CAPSLOCK: return vk::kCapital;
    case SDLK_ESCAPE: return vk::kEscape;
    case SDLK_SPACE: return vk::kSpace;
    case SDLK_PAGEUP: return vk::kPrior;
    case SDLK_PAGEDOWN: return vk::kNext;
    case SDLK_END: return vk::kEnd;
    case SDLK_HOME: return vk::kHome;
    case SDLK_LEFT: return vk::kLeft;
    case SDLK_UP: return vk::kUp;
    case SDLK_RIGHT: return vk::kRight;
    case SDLK_DOWN: return vk::kDown;
    case SDLK_INSERT: return vk::kInsert;
    case SDLK_DELETE: return vk::kDelete;
    case SDLK_KP_0: return vk::kNumpad0;
    case SDLK_KP_MULTIPLY: return vk::kMultiply;
    case SDLK_KP_PLUS: return vk::kAdd;
    case SDLK_KP_MINUS: return vk::kSubtract;
    case SDLK_KP_PERIOD:
    case SDLK_KP_DECIMAL: return vk::kDecimal;
    case SDLK_KP_DIVIDE: return vk::kDivide;
    case SDLK_NUMLOCKCLEAR: return vk::kNumLock;
    case SDLK_SCROLLLOCK: return vk::kScroll;
    // The punctuation keys of a US layout (the Windows OEM codes).
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
    }
}

} // namespace tavrin
