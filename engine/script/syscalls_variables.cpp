// System calls on variables by name and on whole arrays.
//
// By-name calls complete the name as the compiler does ("@GLOBAL" when no group follows the
// sigil), then look it up in "#", "@" and the current thread's "%" table, in that order.
// Array calls hand out new arrays; sizes are checked before anything is allocated, and a refused
// request still yields a usable 1 x 1 x 1 array so the script can go on.
//
// Index
// [SECTION] Helpers
// [SECTION] Variables by name
// [SECTION] Arrays
// [SECTION] The table

#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/sjis.h"
#include "engine.h"
#include "script/syscall_table_check.h"
#include "script/syscalls.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// =============================================================================================
// [SECTION] Helpers
// =============================================================================================

int32_t int_arg(const SysCallContext& c, int k) {
    const Value& v = c.arg(k);
    return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int();
}

uint32_t variable_hash(std::string_view name) {
    return crc32(sjis::complete_variable_name(name));
}

// "#", then "@", then the current thread's table; null when the name is nowhere.
Value* find_by_name(SysCallContext& c, std::string_view name) {
    uint32_t hash = variable_hash(name);
    if (Value* v = c.vm.persistent.find(hash, -1)) return v;
    if (Value* v = c.vm.globals.find(hash, -1)) return v;
    return c.thread.vars.find(hash, -1);
}

// Pushes a new array (it starts without references; the stack entry takes the first one).
CallStatus push_array(SysCallContext& c, int32_t type, uint32_t id) {
    return c.push_value(Value{0, type, kScopeLocal, id});
}

CallStatus push_unit_array(SysCallContext& c, int32_t type) {
    return push_array(c, type, c.vm.heap.new_array(type, 1, 1, 1));
}

// =============================================================================================
// [SECTION] Variables by name
// =============================================================================================

CallStatus get_variable_int(SysCallContext& c, bool quiet) {
    std::string name(c.arg_text(0));
    const Value* v = find_by_name(c, name);
    if (!v) {
        if (!quiet) c.vm.report(msg::kGetVariableMissing, name.c_str());
        return c.push_int(0);
    }
    // Any type: the payload as it is (a string gives its reference bits).
    return c.push_int(v->as_int());
}

CallStatus get_variable_text(SysCallContext& c, bool quiet) {
    std::string name(c.arg_text(0));
    const Value* v = find_by_name(c, name);
    if (!v) {
        if (!quiet) c.vm.report(msg::kGetVariableStrMissing, name.c_str());
        return c.push_string({});
    }
    if (v->type != kTypeString) {
        // Another type's payload is no string reference: reading it as one would touch any heap
        // object (or none), so such a variable gives the empty string.
        if (!quiet) c.vm.report(msg::kGetVariableStrNotString, name.c_str());
        return c.push_string({});
    }
    std::string copy(c.vm.heap.text(v->payload)); // a copy: the new string may move the heap
    return c.push_string(copy);
}

CallStatus sys_get_variable(SysCallContext& c) {
    return get_variable_int(c, false);
}
CallStatus sys_get_variable_quiet(SysCallContext& c) {
    return get_variable_int(c, true);
}
CallStatus sys_get_variable_text(SysCallContext& c) {
    return get_variable_text(c, false);
}
CallStatus sys_get_variable_quiet_text(SysCallContext& c) {
    return get_variable_text(c, true);
}

CallStatus sys_set_variable(SysCallContext& c) {
    std::string name(c.arg_text(0));
    Value value = c.arg(1);
    ScriptEngine& vm = c.vm;

    VarTable* table = nullptr;
    int32_t scope = 0;
    switch (name.empty() ? '\0' : name[0]) {
    case '#':
        table = &vm.persistent, scope = kScopePersistent;
        break;
    case '@':
        table = &vm.globals, scope = kScopeGlobal;
        break;
    case '%':
        table = &c.thread.vars, scope = kScopeThread;
        break;
    case '_':
        vm.report(msg::kSetVariableLocal, name.c_str());
        return c.push_int(0);
    default:
        vm.report(msg::kSetVariableBadName, name.c_str());
        return c.push_int(0);
    }
    if (!is_valid_type(value.type)) value = Value::of_int(value.as_int()); // hand-made code

    uint32_t hash = variable_hash(name);
    Value* var = table->find_or_create(hash, value.type, scope, vm.heap, -1);
    // The variable takes the value's type; a string or array is shared by one more reference.
    // Retain before release: the variable may already hold this very object.
    Value old = *var;
    Value stored{hash, value.type, scope, value.payload};
    vm.heap.retain(stored);
    *var = stored;
    vm.heap.release(old);
    return c.push_int(0);
}

// =============================================================================================
// [SECTION] Arrays
// =============================================================================================

// Above these counts a request is refused rather than tried: numeric elements take 4 bytes each,
// while every element of a string array is a string object of its own.
constexpr uint64_t kMaxNumericElements = uint64_t{64} << 20;
constexpr uint64_t kMaxStringElements = uint64_t{4} << 20;

// dim_create#, dim_create%#, dim_create$#: one size s gives 1 x 1 x s, two a, b give 1 x a x b,
// three give a x b x c.
CallStatus create_array(SysCallContext& c, int32_t type, const char* call_name) {
    int n = c.argc();
    if (n < 1 || n > 3) {
        c.vm.report(msg::kDimBadSizeCount, call_name, n);
        return push_unit_array(c, type);
    }
    int32_t size[3] = {1, 1, 1};
    for (int k = 0; k < n; ++k)
        size[3 - n + k] = int_arg(c, k);
    if (size[0] < 1 || size[1] < 1 || size[2] < 1) {
        c.vm.report("%s", msg::kDimSizeTooSmall);
        return push_unit_array(c, type);
    }
    uint64_t limit = type == kTypeStringArray ? kMaxStringElements : kMaxNumericElements;
    uint64_t count = 1;
    for (int32_t s : size) {
        count *= static_cast<uint64_t>(s); // each factor is below 2^31 and count stays <= limit
        if (count > limit) {
            c.vm.report(msg::kDimTooLarge, call_name, size[0], size[1], size[2]);
            return push_unit_array(c, type);
        }
    }
    return push_array(c, type, c.vm.heap.new_array(type, size[0], size[1], size[2]));
}

CallStatus sys_dim_create(SysCallContext& c) {
    return create_array(c, kTypeIntArray, "dim_create#");
}
CallStatus sys_dim_create_float(SysCallContext& c) {
    return create_array(c, kTypeFloatArray, "dim_create%#");
}
CallStatus sys_dim_create_string(SysCallContext& c) {
    return create_array(c, kTypeStringArray, "dim_create$#");
}

// The argument's array when it is one of the wanted kinds; 0 otherwise.
uint32_t array_arg(SysCallContext& c, bool strings) {
    const Value& v = c.arg(0);
    if (!is_array_type(v.type) || !c.vm.heap.valid_array(v.payload)) return 0;
    int32_t type = c.vm.heap.array(v.payload).type;
    return (type == kTypeStringArray) == strings ? v.payload : 0;
}

CallStatus sys_dim_copy(SysCallContext& c) {
    ScriptHeap& heap = c.vm.heap;
    uint32_t source = array_arg(c, false);
    if (!source) {
        c.vm.report(msg::kDimCopyNotArray, "dim_copy#");
        return push_unit_array(c, kTypeIntArray);
    }
    // Copies first: a new array may move the heap's array storage.
    int32_t type = heap.array(source).type;
    int32_t s0 = heap.array(source).size[0], s1 = heap.array(source).size[1], s2 = heap.array(source).size[2];
    std::vector<uint32_t> bits = heap.array(source).elements;
    uint32_t id = heap.new_array(type, s0, s1, s2);
    heap.array(id).elements = std::move(bits);
    return push_array(c, type, id);
}

CallStatus sys_dim_copy_string(SysCallContext& c) {
    ScriptHeap& heap = c.vm.heap;
    uint32_t source = array_arg(c, true);
    if (!source) {
        c.vm.report(msg::kDimCopyNotArray, "dim_copy$#");
        return push_unit_array(c, kTypeStringArray);
    }
    int32_t s0 = heap.array(source).size[0], s1 = heap.array(source).size[1], s2 = heap.array(source).size[2];
    std::vector<std::string> texts;
    texts.reserve(heap.array(source).elements.size());
    for (uint32_t s : heap.array(source).elements)
        texts.emplace_back(heap.text(s));

    uint32_t id = heap.new_array(kTypeStringArray, s0, s1, s2);
    for (size_t i = 0; i < texts.size(); ++i) {
        uint32_t copy = heap.new_string(texts[i]);
        heap.retain_string(copy);
        uint32_t& slot = heap.array(id).elements[i];
        heap.release_string(slot); // the empty string the new array started with
        slot = copy;
    }
    return push_array(c, kTypeStringArray, id);
}

// =============================================================================================
// [SECTION] The table
// =============================================================================================

constexpr SysCall kVariableCalls[] = {
    {"get_variable", sys_get_variable, "s name", "i",
     "the value of a \"#\", \"@\" or \"%\" variable named at run time, as an int; reports a missing one"},
    {"get_variable$", sys_get_variable_text, "s name", "s",
     "a copy of a string variable named at run time; reports a missing one"},
    {"get_variable_quiet", sys_get_variable_quiet, "s name", "i", "as get_variable, 0 without a report"},
    {"get_variable_quiet$", sys_get_variable_quiet_text, "s name", "s",
     "as get_variable$, the empty string without a report"},
    {"set_variable", sys_set_variable, "s name, value", "-",
     "stores a value in a \"#\", \"@\" or \"%\" variable named at run time, creating it"},
    {"dim_create#", sys_dim_create, "i size, [i size], [i size]", "a",
     "a new int array of 1 to 3 dimensions (outermost first), all 0"},
    {"dim_create%#", sys_dim_create_float, "i size, [i size], [i size]", "a",
     "a new float array of 1 to 3 dimensions, all 0.0"},
    {"dim_create$#", sys_dim_create_string, "i size, [i size], [i size]", "a",
     "a new string array of 1 to 3 dimensions, all empty"},
    {"dim_copy#", sys_dim_copy, "a array", "a", "a copy of an int or float array"},
    {"dim_copy$#", sys_dim_copy_string, "a array", "a",
     "a copy of a string array with copies of its strings"},
};
static_assert(all_names_distinct(kVariableCalls));

} // namespace

std::span<const SysCall> variable_syscalls() {
    return kVariableCalls;
}

} // namespace tavrin
