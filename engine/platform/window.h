// What the engine and a window backend exchange: events coming in, frames going out. Plain
// records only; no platform headers. The SDL backend fills these from SDL events and presents the
// frames in its window; the headless backend replays scripted events (--input) and presents
// nothing.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace tavrin {

// --- Events -------------------------------------------------------------------------------------

enum class EventKind : uint8_t {
    None,
    Quit,            // the window's close button (or the session ends)
    KeyDown,         // code: virtual-key index 0..255; repeat set for auto-repeat
    KeyUp,           // code: virtual-key index
    MouseMove,       // x, y: client coordinates
    MouseDown,       // code: MouseButton; x, y; double_click for the second press of a double click
    MouseUp,         // code: MouseButton; x, y
    Wheel,           // code: +1 turned away from the player (up), -1 towards (down)
    MouseLeave,      // the pointer left the client area
    FocusGained,
    FocusLost,
    Resized,         // x, y: the new client size
    Exposed,         // the window must be repainted from the screen page
    ControllerDown,  // code: controller button 1..4 (1, 3 cancel; 2, 4 decide); index: controller 0 or 1
    ControllerUp,
    ControllerAxis,  // code: 0 x, 1 y; x: position 0..65535 (32768 centred); index: controller
    DisplayChanged,  // the desktop's size or the display changed
};

enum MouseButton : int32_t { kMouseLeft = 1, kMouseMiddle = 2, kMouseRight = 3 };

// Modifier keys held when the event happened.
enum KeyModifier : uint16_t { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModCapsLock = 8 };

struct PlatformEvent {
    EventKind kind = EventKind::None;
    int32_t code = 0;
    int32_t x = 0, y = 0;
    int32_t index = 0;
    uint16_t modifiers = 0;
    bool repeat = false;
    bool double_click = false;
};

// Windows virtual-key indexes the key map and scripts use (the backend maps its keys onto these).
namespace vk {
inline constexpr int32_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                         kMenu = 0x12 /* Alt */, kPause = 0x13, kCapital = 0x14 /* Caps Lock */,
                         kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21 /* Page Up */, kNext = 0x22,
                         kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                         kInsert = 0x2D, kDelete = 0x2E, k0 = 0x30, kA = 0x41, kNumpad0 = 0x60,
                         kMultiply = 0x6A, kAdd = 0x6B, kSeparator = 0x6C, kSubtract = 0x6D, kDecimal = 0x6E,
                         kDivide = 0x6F, kF1 = 0x70, kF24 = 0x87, kNumLock = 0x90, kScroll = 0x91;
} // namespace vk

// --- Window -------------------------------------------------------------------------------------

// How the window is opened. Texts are Shift-JIS.
struct WindowRequest {
    std::string title;
    int32_t client_width = 640;
    int32_t client_height = 480;
    bool resizable = false;   // FREEFIXCLIENTAREA: sizing border and maximise box
    int32_t x = -9999;        // position of the window's client area; -9999: let the system place it
    int32_t y = -9999;
    bool full_screen = false; // desktop full screen
    bool accelerated = false; // present through a renderer texture with linear filtering
    int32_t min_width = 320, min_height = 240;
};

// The screen page as the backend reads it: 32-bit pixels (blue, green, red, unused), rows top-down.
struct FrameView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t stride = 0;
};

// Where the picture goes in the client area, in the client's logical pixels. Everything outside
// this rectangle is black border.
struct Placement {
    int32_t x = 0, y = 0;     // the picture's top-left in the client area (both offsets added)
    int32_t width = 0, height = 0;
    double sx = 1.0, sy = 1.0; // picture size / screen page size
    bool half_size = false;    // the 2:1 reduction of the half-size window mode
};

// Presentation flags: the screen page cut into 16 columns x 9 rows of strips (plus a spare row and
// column, as the engine keeps them). Column i covers x in [i*W/16, (i+1)*W/16), row r covers y in
// [r*H/9, (r+1)*H/9). A set flag means that strip changed since it was last uploaded or rescaled.
inline constexpr int kPresentRows = 10, kPresentColumns = 17;

// The software path's scaling, done by the engine (the backend only copies): rescales a rectangle
// of the screen page into a scaled picture of the target size, kept by the scaler between calls.
struct ScaledPiece {
    FrameView picture;                       // the whole scaled picture
    int32_t x = 0, y = 0, width = 0, height = 0; // the part of it just written
};

class PictureScaler {
public:
    virtual ~PictureScaler() = default;
    // The screen's rectangle (x, y, width, height) rescaled into a picture of target_width x
    // target_height; `half` asks for the half-size mode's 2:1 reduction.
    virtual ScaledPiece scale(int32_t x, int32_t y, int32_t width, int32_t height, int32_t target_width,
                              int32_t target_height, bool half) = 0;
};

struct PresentRequest {
    FrameView screen;
    Placement placement;
    // kPresentRows * kPresentColumns flags, row by row; the backend clears what it uploads.
    std::span<uint8_t> flags;
    // The whole picture must be repainted (exposure, new placement, new screen page).
    bool everything = false;
    // Scaling for the software path; without one the backend stretches with the platform's own
    // nearest sampling.
    PictureScaler* scaler = nullptr;
};

} // namespace tavrin
