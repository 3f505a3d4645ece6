// SDL events to the engine's platform events: keys, the mouse in client coordinates, window
// changes and game controllers.
#include <SDL.h>

#include "platform/sdl/sdl_platform.h"

namespace tavrin {

namespace {

// Left or right modifier keys set the same flag.
uint16_t modifiers_of(Uint16 mod) {
    uint16_t m = 0;
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_CTRL) m |= kModCtrl;
    if (mod & KMOD_ALT) m |= kModAlt;
    if (mod & KMOD_CAPS) m |= kModCapsLock;
    return m;
}

// Buttons other than these three give 0, and their events are dropped.
int32_t button_of(Uint8 sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return kMouseLeft;
    case SDL_BUTTON_MIDDLE: return kMouseMiddle;
    case SDL_BUTTON_RIGHT: return kMouseRight;
    default: return 0;
    }
}

// A and X decide, B and Y cancel (the engine's buttons 2 and 4 decide, 1 and 3 cancel).
int32_t controller_button_of(Uint8 b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return 2;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 4;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    default: return 0;
    }
}

} // namespace

// Loops until an SDL event translates, so events with no engine meaning, such as a controller
// being attached, are used up here; the engine clock is not used.
bool SdlPlatform::poll_event(PlatformEvent& event, uint32_t) {
    if (!started_) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Reset so that fields set by a dropped translation don't leak into the next event.
        event = PlatformEvent{};
        if (translate(e, event)) return true;
    }
    return false;
}

// The first free slot takes the controller; when every slot is taken, it is not opened.
void SdlPlatform::attach_controller(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    for (Controller& c : controllers_) {
        if (c.handle) continue;
        c.handle = SDL_GameControllerOpen(device_index);
        if (!c.handle) return;
        // Later events name controllers by instance id, not device index, so the id is kept.
        c.instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c.handle));
        return;
    }
}

void SdlPlatform::detach_controller(int32_t instance_id) {
    int slot = controller_slot(instance_id);
    if (slot < 0) return;
    SDL_GameControllerClose(controllers_[static_cast<size_t>(slot)].handle);
    // The empty Controller also clears the slot's d-pad and stick state.
    controllers_[static_cast<size_t>(slot)] = Controller{};
}

int SdlPlatform::controller_slot(int32_t instance_id) const {
    for (int i = 0; i < kControllers; ++i)
        if (controllers_[static_cast<size_t>(i)].handle && controllers_[static_cast<size_t>(i)].instance_id == instance_id)
            return i;
    // -1 for an unknown controller; its events are then dropped.
    return -1;
}

// The d-pad and the left stick drive the same two axes; a held d-pad direction wins.
PlatformEvent SdlPlatform::axis_event(int slot, int axis) const {
    const Controller& c = controllers_[static_cast<size_t>(slot)];
    PlatformEvent out;
    out.kind = EventKind::ControllerAxis;
    out.index = slot;
    out.code = axis;
    int8_t pad = c.pad[axis];
    // 0 for a held left/up, 65535 for a held right/down, otherwise the stick; for example, a stick
    // at 40000 with the d-pad left held gives 0.
    out.x = pad < 0 ? 0 : pad > 0 ? 65535 : c.stick[axis];
    return out;
}

bool SdlPlatform::translate(const SDL_Event& e, PlatformEvent& out) {
    // Mouse and window events for any other window id are dropped by comparing against this.
    Uint32 own_id = window_ ? SDL_GetWindowID(window_) : 0;
    switch (e.type) {
    case SDL_QUIT:
        out.kind = EventKind::Quit;
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int32_t code = virtual_key_of(e.key.keysym.sym);
        // Keys with no virtual key code are dropped.
        if (code == 0) return false;
        out.kind = e.type == SDL_KEYDOWN ? EventKind::KeyDown : EventKind::KeyUp;
        out.code = code;
        out.repeat = e.key.repeat != 0;
        out.modifiers = modifiers_of(e.key.keysym.mod);
        return true;
    }
    case SDL_MOUSEMOTION:
        // Motion that SDL makes from touch input is ignored.
        if (e.motion.windowID != own_id || e.motion.which == SDL_TOUCH_MOUSEID) return false;
        out.kind = EventKind::MouseMove;
        out.x = e.motion.x;
        out.y = e.motion.y;
        // The modifier state is read now, at translation, not taken from the event.
        out.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.windowID != own_id) return false;
        int32_t button = button_of(e.button.button);
        if (button == 0) return false;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        out.kind = down ? EventKind::MouseDown : EventKind::MouseUp;
        out.code = button;
        out.x = e.button.x;
        out.y = e.button.y;
        // Every second click of a run is a double click, as the window system reports it.
        out.double_click = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
        out.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
        return true;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.windowID != own_id) return false;
        // Flipped wheels are turned back; only the sign is kept, and a horizontal-only scroll is
        // dropped.
        int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (y == 0) return false;
        out.kind = EventKind::Wheel;
        out.code = y > 0 ? 1 : -1;
        int mx = 0, my = 0;
        // The pointer position is the current one, read at translation.
        SDL_GetMouseState(&mx, &my);
        out.x = mx;
        out.y = my;
        return true;
    }
    case SDL_WINDOWEVENT:
        if (e.window.windowID != own_id) return false;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.kind = EventKind::Quit;
            return true;
        case SDL_WINDOWEVENT_LEAVE:
            out.kind = EventKind::MouseLeave;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.kind = EventKind::FocusGained;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = EventKind::FocusLost;
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // repaint_ tells present to draw the whole page again.
            repaint_ = true;
            out.kind = EventKind::Resized;
            out.x = e.window.data1;
            out.y = e.window.data2;
            return true;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The game's window has a natural size; maximising means going back to it.
            SDL_RestoreWindow(window_);
            return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            repaint_ = true;
            out.kind = EventKind::Exposed;
            return true;
        default:
            return false;
        }
    case SDL_DISPLAYEVENT:
        out.kind = EventKind::DisplayChanged;
        return true;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The texture's contents are gone: upload everything again.
        texture_width_ = texture_height_ = 0;
        repaint_ = true;
        out.kind = EventKind::Exposed;
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        // Attach and detach return false, so poll_event goes on to the next SDL event.
        attach_controller(e.cdevice.which);
        return false;
    case SDL_CONTROLLERDEVICEREMOVED:
        detach_controller(e.cdevice.which);
        return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int slot = controller_slot(e.cbutton.which);
        if (slot < 0) return false;
        Controller& c = controllers_[static_cast<size_t>(slot)];
        bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        int axis = -1;
        int8_t direction = 0;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: axis = 0, direction = -1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: axis = 0, direction = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: axis = 1, direction = -1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: axis = 1, direction = 1; break;
        default: break;
        }
        if (axis >= 0) {
            // A release clears only the direction it held; for example, press left, press right,
            // release left, and the axis stays right.
            if (down) c.pad[axis] = direction;
            else if (c.pad[axis] == direction) c.pad[axis] = 0;
            // The d-pad is reported as an axis event, not as buttons.
            out = axis_event(slot, axis);
            return true;
        }
        int32_t button = controller_button_of(e.cbutton.button);
        if (button == 0) return false;
        out.kind = down ? EventKind::ControllerDown : EventKind::ControllerUp;
        out.code = button;
        out.index = slot;
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        int slot = controller_slot(e.caxis.which);
        if (slot < 0) return false;
        // Only the left stick's two axes are used.
        int axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? 1 : -1;
        if (axis < 0) return false;
        // SDL's -32768..32767 becomes 0..65535, centred at 32768.
        controllers_[static_cast<size_t>(slot)].stick[axis] = static_cast<int32_t>(e.caxis.value) + 32768;
        out = axis_event(slot, axis);
        return true;
    }
    default:
        return false;
    }
}

} // namespace tavrin
