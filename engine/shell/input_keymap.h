// The built-in key map: one 16-bit flag word per virtual-key code. Flag 0x01 records a key under
// its own index; 0x02 to 0x100 make it also press a logical button; 0x200 marks the function keys
// that the command hook acts on.
#pragma once
#include <array>
#include <cstdint>

namespace tavrin {

enum KeyFlag : uint16_t {
    kKeyOwn = 0x01,      // recorded under its own code
    kKeyDecide = 0x02,   // logical 130
    kKeyCancel = 0x04,   // logical 131
    kKeyUp = 0x08,       // logical 132
    kKeyDown = 0x10,     // logical 133
    kKeyRight = 0x20,    // logical 134
    kKeyLeft = 0x40,     // logical 135
    kKeySkip = 0x80,     // logical 136
    kKeyExtra = 0x100,   // logical 147
    kKeyFunction = 0x200,
};

// Logical button indexes (above the 128 virtual-key indexes scripts see).
namespace button {
inline constexpr int kTabForward = 128, kTabBackward = 129, kDecide = 130, kCancel = 131, kUp = 132,
                     kDown = 133, kRight = 134, kLeft = 135, kSkip = 136, kExtra = 147;
} // namespace button

// Flags 0x02 ... 0x100 in bit order and the logical button each one presses.
struct LogicalFlag {
    uint16_t flag;
    int index;
};
inline constexpr std::array<LogicalFlag, 8> kLogicalFlags{{
    {kKeyDecide, button::kDecide},
    {kKeyCancel, button::kCancel},
    {kKeyUp, button::kUp},
    {kKeyDown, button::kDown},
    {kKeyRight, button::kRight},
    {kKeyLeft, button::kLeft},
    {kKeySkip, button::kSkip},
    {kKeyExtra, button::kExtra},
}};

constexpr std::array<uint16_t, 256> make_key_map() {
    std::array<uint16_t, 256> map{};
    auto set = [&map](int code, uint16_t flags) { map[static_cast<size_t>(code)] = flags; };
    for (int code : {5, 9, 12, 23, 33, 34, 36, 47, 64, 97, 99, 101, 103, 144, 145}) set(code, kKeyOwn);
    for (int code = 0x30; code <= 0x38; ++code) set(code, kKeyOwn);
    for (int code = 0x41; code <= 0x59; ++code)
        if (code != 0x58) set(code, kKeyOwn);
    for (int code = 105; code <= 111; ++code) set(code, kKeyOwn);
    for (int code : {13, 32, 88}) set(code, kKeyOwn | kKeyDecide);                     // Enter, Space, X
    for (int code : {16, 17, 20}) set(code, kKeyOwn | kKeySkip);                       // Shift, Ctrl, Caps Lock
    for (int code : {27, 35, 45, 46, 90, 96}) set(code, kKeyOwn | kKeyCancel);         // Esc, End, Ins, Del, Z, pad 0
    for (int code : {38, 104}) set(code, kKeyOwn | kKeyUp);                            // Up, pad 8
    for (int code : {40, 98}) set(code, kKeyOwn | kKeyDown);                           // Down, pad 2
    for (int code : {39, 100}) set(code, kKeyOwn | kKeyRight);                         // Right, pad 4
    for (int code : {37, 102}) set(code, kKeyOwn | kKeyLeft);                          // Left, pad 6
    for (int code = 112; code <= 135; ++code) set(code, kKeyFunction);                  // F1 ... F24
    return map;
}

inline constexpr std::array<uint16_t, 256> kKeyMap = make_key_map();
static_assert(kKeyMap.size() == 256, "one flag word per virtual-key code");
static_assert(kKeyMap[13] == 0x03 && kKeyMap[16] == 0x81 && kKeyMap[27] == 0x05 && kKeyMap[0x58] == 0x03 &&
              kKeyMap[0x39] == 0 && kKeyMap[0x5A] == 0x05 && kKeyMap[112] == 0x200 && kKeyMap[255] == 0);

} // namespace tavrin
