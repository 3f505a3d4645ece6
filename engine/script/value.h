// The script value model: one 16-byte record for stack entries, variables and saved variables.
// Strings and arrays live in the script heap and are referenced by 32-bit ids (never pointers).
#pragma once
#include <bit>
#include <cstdint>
#include <limits>

namespace tavrin {

enum ValueType : int32_t {
    kTypeInt = 0,
    kTypeFloat = 1,
    kTypeString = 2,
    kTypeIntArray = 3,
    kTypeFloatArray = 4,
    kTypeStringArray = 5,
};

// Scope numbers: the sigil of a variable name selects its table.
enum Scope : int32_t {
    kScopePersistent = 0, // "#": kept in the system data file
    kScopeGlobal = 1,     // "@": kept in each save slot
    kScopeThread = 2,     // "%": one table per script thread
    kScopeLocal = 3,      // "_": a slot of the call frame; every stack entry carries this scope
};

constexpr bool is_reference_type(int32_t type) { return type >= kTypeString && type <= kTypeStringArray; }
constexpr bool is_array_type(int32_t type) { return type >= kTypeIntArray && type <= kTypeStringArray; }
constexpr bool is_valid_type(int32_t type) { return type >= kTypeInt && type <= kTypeStringArray; }

// Float to int as scripts convert: toward zero, saturating outside the int range, NaN as 0.
constexpr int32_t truncate_to_int(float f) {
    if (f != f) return 0;
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

struct Value {
    uint32_t hash = 0;       // variable name hash; whatever the producing instruction left on the stack
    int32_t type = kTypeInt;
    int32_t scope = kScopeLocal;
    uint32_t payload = 0;    // int, float bits, or heap id of a string or array

    static Value of_int(int32_t v) { return Value{0, kTypeInt, kScopeLocal, static_cast<uint32_t>(v)}; }
    static Value of_float(float v) { return Value{0, kTypeFloat, kScopeLocal, std::bit_cast<uint32_t>(v)}; }
    int32_t as_int() const { return static_cast<int32_t>(payload); }
    float as_float() const { return std::bit_cast<float>(payload); }
    // Numeric value for arithmetic that accepts either int or float.
    double as_number() const { return type == kTypeFloat ? static_cast<double>(as_float()) : as_int(); }
};
static_assert(sizeof(Value) == 16, "the value record is 16 bytes everywhere, save files included");

} // namespace tavrin
