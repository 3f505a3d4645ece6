/*
 * Captures the main script thread and the "@" table into a Snapshot, checks a snapshot read from a
 * file against the script objects, and rebuilds the thread from it. Code positions are stored as
 * an object name plus an offset from that object's base, so they stay valid when the object is
 * loaded at another address. Capture copies every heap object the records refer to into the
 * snapshot's pool with a PoolWriter, and restore rebuilds those objects with a PoolReader. The
 * expected order is capture, then write, then check_script_state on the read data, then
 * restore_script_state.
 */
#include "save/snapshot.h"

#include "save/object_pool.h"
#include "script/object_file.h"
#include "script/script_engine.h"

namespace tavrin {

Snapshot Snapshot::empty() {
    Snapshot s;
    // The default frame has no object and a base and top of 1, so with the single stack entry it
    // meets check_script_state's rule that the innermost top equals the stack depth.
    s.frames.emplace_back();
    s.stack.push_back(Value::of_int(0)); // the dummy entry 0
    return s;
}

// Returns null only when every thread has a parent; restore_script_state then creates thread 0.
ScriptThread* main_script_thread(ScriptEngine& vm) {
    if (ScriptThread* t = vm.find_thread(0)) return t;
    for (auto it = vm.threads.rbegin(); it != vm.threads.rend(); ++it) // oldest first
        if (!(*it)->has_parent) return it->get();
    return nullptr;
}

namespace {

// Matches the length CodeBuilder::sys emits: a 2-byte opcode, a 4-byte hash and a 2-byte argument
// count.
constexpr size_t kCallInstructionSize = 8;

// An address outside the object gives 0, which is also the value for "none", so a position
// pointing into another object is dropped.
uint32_t offset_in(const ScriptObject& object, uint32_t address) {
    return object.contains(address) ? address - object.base : 0;
}

} // namespace

void capture_script_state(ScriptEngine& vm, ScriptThread& main, bool at_save_point, Snapshot& out) {
    out.frames.clear();
    for (int32_t i = 0; i <= main.frame_index; ++i) {
        const Frame& f = main.frames[static_cast<size_t>(i)];
        SavedFrame saved;
        saved.base = f.base;
        saved.top = f.top;
        saved.discard = f.discard;
        saved.line = f.line;
        // A frame whose ip is 0 or lies in no known object keeps an empty name and ip 0, which
        // check_script_state accepts.
        if (const ScriptObject* object = f.ip != 0 ? vm.objects.object_of(f.ip) : nullptr) {
            saved.object = object->name;
            saved.ip = f.ip - object->base;
            // Only the innermost frame is moved back, and only when its offset is at least 8. For
            // example, offset 120 becomes 112.
            if (at_save_point && i == main.frame_index && saved.ip >= kCallInstructionSize)
                saved.ip -= kCallInstructionSize;
            const uint32_t positions[5] = {f.target[0], f.target[1], f.target[2], f.block_end, f.return_hook};
            // A zero position stays zero, so "none" survives the conversion to offsets.
            for (int k = 0; k < 5; ++k) saved.positions[k] = positions[k] ? offset_in(*object, positions[k]) : 0;
        }
        out.frames.push_back(std::move(saved));
    }

    out.globals = vm.globals.records();
    out.thread_vars = main.vars.records();
    // At least one entry is kept, so the dummy entry 0 is always saved, and the count is capped by
    // the stack's real size. For example, a top() of 0 saves one entry.
    size_t depth = static_cast<size_t>(std::max<int32_t>(main.top(), 1));
    depth = std::min(depth, main.stack.size());
    out.stack.assign(main.stack.begin(), main.stack.begin() + static_cast<std::ptrdiff_t>(depth));

    // The pool is filled from the records already copied into `out`, so its contents are fixed at
    // this moment.
    PoolWriter pool(vm.heap);
    pool.add_all(out.globals);
    pool.add_all(out.thread_vars);
    pool.add_all(out.stack);
    out.pool = pool.take();
}

bool check_script_state(const Snapshot& snap, ObjectStore& objects,
                        const std::function<bool(const std::string&)>& object_exists) {
    // A one-entry stack may also pair with an innermost top of 0, as the final return allows.
    if (snap.frames.empty() || snap.frames.size() > save_format::kMaxFrames || snap.stack.empty()) return false;
    int32_t depth = static_cast<int32_t>(snap.stack.size());
    for (const SavedFrame& f : snap.frames) {
        // Bases and tops must lie in the range 0 to depth inclusive.
        if (f.base < 0 || f.top < 0 || f.base > depth || f.top > depth) return false;
        if (f.object.empty()) {
            if (f.ip != 0) return false;
            continue;
        }
        // The name must already be in its stored form, and it must exist before it is loaded.
        if (f.object != stored_object_name(f.object) || !object_exists(f.object)) return false;
        const ScriptObject& object = objects.load(f.object);
        // Offsets must be below code_size; a zero position passes whenever the object has any
        // code.
        if (f.ip >= object.code_size) return false;
        for (uint32_t p : f.positions)
            if (p >= object.code_size) return false;
    }
    // The innermost frame's top is the stack depth.
    return snap.frames.back().top == depth || (depth == 1 && snap.frames.back().top == 0);
}

// Relies on check_script_state having passed, because frames are written by index into
// main->frames.
void restore_script_state(ScriptEngine& vm, const Snapshot& snap) {
    ScriptThread* main = main_script_thread(vm);
    // Without a main thread, thread 0 is created to receive the snapshot.
    if (!main) main = &vm.create_thread(0);
    PoolReader pool(snap.pool);

    rebuild_var_table(vm.globals, snap.globals, kScopeGlobal, pool, vm.heap, 0);
    rebuild_var_table(main->vars, snap.thread_vars, kScopeThread, pool, vm.heap, 1024);

    // Releases the heap references held by live entries 1 up to the current innermost top before
    // the stack is replaced. Entry 0 is skipped.
    for (int32_t i = 1; i < main->frames[static_cast<size_t>(main->frame_index)].top && i < static_cast<int32_t>(main->stack.size()); ++i)
        vm.heap.release(main->stack[static_cast<size_t>(i)]);
    // The stack gets the saved entries plus kInitialStackCapacity spare entries, all set to int 0.
    main->stack.assign(snap.stack.size() + kInitialStackCapacity, Value::of_int(0));
    for (size_t i = 0; i < snap.stack.size(); ++i) {
        Value v = snap.stack[i];
        // build turns the pool offset in the record into a heap object; the scope is then forced
        // to local.
        pool.build(vm.heap, v);
        v.scope = kScopeLocal;
        main->stack[i] = v;
    }

    main->frame_index = static_cast<int32_t>(snap.frames.size()) - 1;
    for (size_t i = 0; i < snap.frames.size(); ++i) {
        const SavedFrame& saved = snap.frames[i];
        Frame f;
        // A saved base or top of 0 becomes 1.
        f.base = std::max(saved.base, 1);
        f.top = std::max(saved.top, 1);
        f.discard = saved.discard;
        f.line = saved.line;
        // An object that is not loaded leaves the frame without a code position from the snapshot.
        const ScriptObject* object = saved.object.empty() ? nullptr : vm.objects.find_loaded(saved.object);
        // Checked when the load was asked for; an object refreshed since then may have shrunk.
        if (object && saved.ip >= object->code_size) object = nullptr;
        if (object) {
            f.ip = object->address_of(saved.ip);
            uint32_t* positions[5] = {&f.target[0], &f.target[1], &f.target[2], &f.block_end, &f.return_hook};
            for (int k = 0; k < 5; ++k)
                *positions[k] = saved.positions[k] && saved.positions[k] < object->code_size
                                    ? object->address_of(saved.positions[k]) : 0;
        }
        main->frames[i] = f;
    }
    // The thread restarts ready to run rather than waiting.
    main->waiting = false;
}

} // namespace tavrin
