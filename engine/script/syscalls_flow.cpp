// System calls of control flow: starting code in other objects, events, threads, waits, the
// clock and the end of the program.
//
// Index
// [SECTION] Helpers
// [SECTION] Calls into other objects
// [SECTION] Events
// [SECTION] Threads
// [SECTION] Waits and the clock
// [SECTION] The table

#include <vector>

#include "common/crc32.h"
#include "engine.h"
#include "script/syscalls.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {

// =============================================================================================
// [SECTION] Helpers
// =============================================================================================

// Copies of arguments first..last (each holding its own reference); release with release_all.
std::vector<Value> copy_args(SysCallContext& c, int first) {
    std::vector<Value> args;
    for (int k = first; k < c.argc(); ++k) {
        Value v = c.arg(k);
        c.vm.heap.retain(v);
        args.push_back(v);
    }
    return args;
}
void release_all(ScriptHeap& heap, std::vector<Value>& values) {
    for (const Value& v : values) heap.release(v);
    values.clear();
}

// For the calls that manage the stack themselves: drop every argument and leave the result.
CallStatus finish_in_place(SysCallContext& c, int32_t result) {
    for (int k = 0; k < c.argc(); ++k) c.vm.pop(c.thread);
    if (!c.discards_result()) c.vm.push_int(c.thread, result);
    return CallStatus::Done;
}

// Loads an object by the file name a script gave (development mode recompiles it first).
ScriptObject& load_object(SysCallContext& c, std::string_view name) {
    if (c.engine.resource_mode == ResourceMode::Development) c.vm.objects.prepare(name);
    return c.vm.objects.load(name);
}

// Pops `consumed` leading arguments, then starts `address` in a new frame that owns the rest.
CallStatus start_call(SysCallContext& c, int consumed, uint32_t address) {
    ScriptEngine& vm = c.vm;
    ScriptThread& t = c.thread;
    int rest = c.argc() - consumed;
    // The leading arguments lie on top; the others stay where they are, first nearest the top.
    for (int k = 0; k < consumed; ++k) vm.pop(t);
    t.frame().discard = c.discards_result();
    vm.push_int(t, rest); // the count record
    int32_t caller_top = t.top();
    Frame& f = vm.push_frame(t);
    t.frames[t.frame_index - 1].top = caller_top - rest - 1;
    f.ip = address;
    return CallStatus::Done;
}

// =============================================================================================
// [SECTION] Calls into other objects
// =============================================================================================

// Fewer arguments than the call itself needs: nothing is started, and nothing of the caller's
// own stack is taken for them.
bool lacks_own_arguments(SysCallContext& c, int needed) {
    if (c.argc() >= needed) return false;
    c.vm.report(msg::kStackUnderflow, c.discards_result() ? 0x0835 : 0x0834);
    finish_in_place(c, 0);
    return true;
}

CallStatus sys_call(SysCallContext& c) {
    if (lacks_own_arguments(c, 1)) return CallStatus::Done;
    std::string name(c.arg_text(0));
    ScriptObject& o = load_object(c, name);
    if (o.entry == kNoEntry) {
        c.vm.report(msg::kNoEntryFunction, name.c_str());
        return finish_in_place(c, 0);
    }
    return start_call(c, 1, o.address_of(o.entry));
}

CallStatus sys_call_func(SysCallContext& c) {
    if (lacks_own_arguments(c, 2)) return CallStatus::Done;
    std::string name(c.arg_text(0));
    uint32_t hash = static_cast<uint32_t>(c.arg_int(1));
    load_object(c, name);
    return start_call(c, 2, c.vm.find_function_or_report(hash, c.frame().ip));
}

CallStatus sys_call_func_name(SysCallContext& c) {
    if (lacks_own_arguments(c, 2)) return CallStatus::Done;
    std::string name(c.arg_text(0));
    uint32_t hash = crc32(c.arg_text(1));
    load_object(c, name);
    return start_call(c, 2, c.vm.find_function_or_report(hash, c.frame().ip));
}

// Resets the thread and starts `address` in its bottom frame with the arguments after `first`.
CallStatus restart_thread_at(SysCallContext& c, int first, uint32_t address) {
    ScriptEngine& vm = c.vm;
    ScriptThread& t = c.thread;
    std::vector<Value> args = copy_args(c, first);
    vm.reset_thread(t);
    if (address != 0) {
        int32_t count = static_cast<int32_t>(args.size());
        vm.ensure_stack(t, count + 1);
        for (size_t k = args.size(); k-- > 0;) t.stack[t.top()++] = args[k]; // references move
        args.clear();
        vm.push_int(t, count);
        t.frame().base = t.top();
    }
    release_all(vm.heap, args);
    t.frame().ip = address;
    vm.yield = kYieldNextPass;
    return CallStatus::Done;
}

CallStatus sys_exec(SysCallContext& c) {
    if (lacks_own_arguments(c, 1)) return CallStatus::Done;
    std::string name(c.arg_text(0));
    ScriptObject& o = load_object(c, name);
    if (o.entry == kNoEntry) {
        c.vm.report(msg::kNoEntryFunction, name.c_str());
        return restart_thread_at(c, 1, 0); // the thread is reset all the same
    }
    return restart_thread_at(c, 1, o.address_of(o.entry));
}

CallStatus sys_exec_func(SysCallContext& c) {
    if (lacks_own_arguments(c, 1)) return CallStatus::Done;
    uint32_t address = c.vm.find_function_or_report(static_cast<uint32_t>(c.arg_int(0)), c.frame().ip);
    return restart_thread_at(c, 1, address);
}

// =============================================================================================
// [SECTION] Events
// =============================================================================================

CallStatus hook_event(SysCallContext& c, bool at_head) {
    EventHook hook;
    hook.event = crc32(c.arg_text(0));
    hook.owner = c.thread.id;
    hook.target = c.vm.find_function_or_report(static_cast<uint32_t>(c.arg_int(1)), c.frame().ip);
    if (at_head) c.vm.event_hooks.push_front(hook);
    else c.vm.event_hooks.push_back(hook);
    return c.push_int(0);
}
CallStatus sys_event_hook(SysCallContext& c) { return hook_event(c, false); }
CallStatus sys_event_hook_head(SysCallContext& c) { return hook_event(c, true); }

CallStatus sys_event_unhook(SysCallContext& c) {
    uint32_t event = crc32(c.arg_text(0));
    auto target = c.vm.objects.find_function(static_cast<uint32_t>(c.arg_int(1)), c.frame().ip);
    if (!c.vm.initialising && target) {
        c.vm.event_hooks.remove_if([&](const EventHook& h) {
            return h.event == event && h.target == *target && h.owner == c.thread.id && !h.permanent;
        });
    }
    return c.push_int(0);
}

// do_event and do_event_in: the result is left first, then the hooks are queued (a hook of the
// current thread runs on top of it and returns into the instruction after the call).
CallStatus run_event_call(SysCallContext& c, int name_arg, ScriptThread* only) {
    uint32_t event = crc32(c.arg_text(name_arg));
    std::vector<Value> args = copy_args(c, name_arg + 1);
    finish_in_place(c, 0);
    c.vm.run_event(event, args, only);
    release_all(c.vm.heap, args);
    return CallStatus::Done;
}
CallStatus sys_do_event(SysCallContext& c) { return run_event_call(c, 0, nullptr); }
CallStatus sys_do_event_in(SysCallContext& c) {
    int32_t id = c.arg_int(0);
    ScriptThread* t = id == -1 ? &c.thread : c.vm.find_thread(id);
    if (!t) return finish_in_place(c, 0);
    return run_event_call(c, 1, t);
}

// =============================================================================================
// [SECTION] Threads
// =============================================================================================

CallStatus create_thread(SysCallContext& c, bool child) {
    ScriptEngine& vm = c.vm;
    uint32_t address = vm.find_function_or_report(static_cast<uint32_t>(c.arg_int(0)), c.frame().ip);
    std::vector<Value> args = copy_args(c, 1);
    ScriptThread& t = vm.create_thread();
    vm.ensure_stack(t, static_cast<int32_t>(args.size()) + 1);
    for (size_t k = args.size(); k-- > 0;) t.stack[t.top()++] = args[k]; // references move
    vm.push_int(t, static_cast<int32_t>(args.size()));
    t.frame().base = t.top();
    t.frame().ip = address;
    if (child) {
        t.has_parent = true;
        t.parent_id = c.thread.id;
    }
    return c.push_int(t.id);
}
CallStatus sys_thread_create(SysCallContext& c) { return create_thread(c, false); }
CallStatus sys_thread_create_child(SysCallContext& c) { return create_thread(c, true); }

CallStatus sys_thread_end(SysCallContext& c) {
    int32_t id = c.has_arg(0) ? c.arg_int(0) : c.thread.id;
    if (id == 0) {
        c.vm.report("%s", msg::kThreadZeroEnd);
        return c.push_int(0);
    }
    ScriptThread* t = c.vm.find_thread(id);
    if (t) {
        if (t->end_state == kRunning) t->end_state = kEndRequested;
        else if (t == &c.thread) t->end_state = kDeleteNow;
        if (t == &c.thread) c.vm.yield = kYieldSliceEnd;
    }
    return c.push_int(0);
}

CallStatus sys_thread_is_exist(SysCallContext& c) { return c.push_int(c.vm.find_thread(c.arg_int(0)) ? 1 : 0); }

CallStatus sys_thread_restart_func(SysCallContext& c) {
    c.thread.restart = c.vm.find_function_or_report(static_cast<uint32_t>(c.arg_int(0)), c.frame().ip);
    return c.push_int(0);
}

// =============================================================================================
// [SECTION] Waits and the clock
// =============================================================================================
// A waiting call keeps its state in the frame: wait_deadline, and wait_aux whose bit 0 says the
// wait has started (a deadline may legitimately be any value) and bit 1 that it has no deadline.

constexpr uint32_t kStarted = 1, kEndless = 2;
constexpr uint32_t kTwelveHours = 43'200'000;

CallStatus end_wait(SysCallContext& c, int32_t result) {
    c.frame().wait_deadline = c.frame().wait_aux = 0;
    return c.push_int(result);
}

// True while `deadline` lies ahead of the clock, and less than twelve hours ahead.
bool before(uint32_t deadline, uint32_t now) {
    uint32_t ahead = deadline - now;
    return static_cast<int32_t>(ahead) > 0 && ahead < kTwelveHours;
}

CallStatus sys_wait(SysCallContext& c) {
    ScriptEngine& vm = c.vm;
    Frame& f = c.frame();
    uint32_t now = vm.clock.now();
    if (!(f.wait_aux & kStarted)) {
        int32_t ms = c.arg_int(0);
        f.wait_aux = kStarted;
        if (ms >= 0) {
            f.wait_deadline = now + static_cast<uint32_t>(ms);
            if (ms == 0 && c.engine.environment.value(EnvInt::NoUpdateOnWait0) != 0) vm.no_update = true;
        } else if (ms == -2) {
            f.wait_deadline = now - 10;
            vm.no_update = true;
        } else {
            f.wait_aux |= kEndless;
        }
        return c.wait();
    }
    bool done;
    if (c.thread.end_state != kRunning) done = true;
    else if (c.thread.id == 0 && vm.hooks_ui->skip_mode()) done = true;
    else if (f.wait_aux & kEndless) done = false;
    else done = !before(f.wait_deadline, now);
    if (!done) return c.wait();
    vm.no_update = false;
    return end_wait(c, 0);
}

CallStatus sys_timer_sync(SysCallContext& c) {
    Frame& f = c.frame();
    uint32_t now = c.vm.clock.now();
    if (!(f.wait_aux & kStarted)) {
        uint32_t base = static_cast<uint32_t>(c.arg_int(0));
        int64_t interval = c.arg_int(1);
        int64_t distance = static_cast<int32_t>(now - base);
        if (distance < 0) distance = -distance;
        f.wait_deadline = distance <= 10 * interval ? base + static_cast<uint32_t>(interval)
                                                    : now + static_cast<uint32_t>(interval);
        f.wait_aux = kStarted;
        return c.wait();
    }
    if (c.thread.end_state == kRunning && before(f.wait_deadline, now)) return c.wait();
    uint32_t deadline = f.wait_deadline;
    uint32_t late = now - 10;
    // The later of the two, as clock values (which may wrap).
    uint32_t next = static_cast<int32_t>(deadline - late) >= 0 ? deadline : late;
    return end_wait(c, static_cast<int32_t>(next));
}

CallStatus sys_time_scale(SysCallContext& c) {
    c.vm.clock.set_scale(c.arg_float(0));
    return c.push_int(0);
}

CallStatus sys_timer(SysCallContext& c) { return c.push_int(static_cast<int32_t>(c.vm.clock.now())); }

CallStatus sys_wait_frame(SysCallContext& c) {
    // wait_aux: bit 0 started, bit 1 the clock has moved on since the call, bits 2-31 the frame
    // count at the call. The deadline is always a moment just ahead, never one in the past: the
    // idle sleep takes it as the time to wake up, and a past one would keep the clock still.
    constexpr uint32_t kAdvanced = 2;
    Frame& f = c.frame();
    uint32_t now = c.vm.clock.now();
    auto one_ms_on = [](uint32_t t) { return t + 1 == 0 ? 1u : t + 1; };
    if (!(f.wait_aux & kStarted)) {
        f.wait_aux = kStarted | (c.vm.frames_presented << 2);
        f.wait_deadline = one_ms_on(now);
        return c.wait();
    }
    if (static_cast<int32_t>(now - f.wait_deadline) >= 0) f.wait_aux |= kAdvanced;
    bool presented = (f.wait_aux >> 2) != (c.vm.frames_presented & 0x3FFFFFFF);
    if (c.thread.end_state == kRunning && !(presented && (f.wait_aux & kAdvanced))) {
        if (f.wait_aux & kAdvanced) f.wait_deadline = one_ms_on(now);
        return c.wait();
    }
    return end_wait(c, 0);
}

// Inputs beside the interrupt flags that wait_input and get_input report.
int32_t input_mask(SysCallContext& c) {
    ScriptThread& t = c.thread;
    PassHooks& ui = *c.vm.hooks_ui;
    uint32_t now = c.vm.clock.now();
    int32_t mask = 0;
    if (t.interrupt[kInterruptA]) mask |= 1;
    if (t.interrupt[kInterruptB]) mask |= 2;
    if (t.interrupt[kInterruptC]) mask |= 4;
    if (ui.input_pressed(33, now)) mask |= 8;
    if (ui.input_pressed(34, now)) mask |= 16;
    if (ui.input_pressed(147, now)) mask |= 32;
    return mask;
}

CallStatus sys_wait_input(SysCallContext& c) {
    int32_t mask = input_mask(c);
    if (mask == 0 && c.thread.end_state == kRunning) {
        c.frame().wait_aux = kStarted;
        return c.wait();
    }
    c.thread.interrupt[0] = c.thread.interrupt[1] = c.thread.interrupt[2] = false;
    return end_wait(c, mask);
}

CallStatus sys_get_input(SysCallContext& c) { return c.push_int(input_mask(c)); }

CallStatus sys_system_end(SysCallContext& c) { c.engine.normal_exit(); }

// =============================================================================================
// [SECTION] The table
// =============================================================================================

constexpr SysCall kFlowCalls[] = {
    {"call", sys_call, "s name, ...", "any", "runs the entry function of an object and returns its result", true},
    {"call_func", sys_call_func, "s name, i hash, ...", "any", "loads an object and calls a function by hash", true},
    {"call_func_name", sys_call_func_name, "s name, s function, ...", "any",
     "loads an object and calls a function by its decorated name", true},
    {"exec", sys_exec, "s name, ...", "-", "restarts the thread at an object's entry function", true},
    {"exec_func", sys_exec_func, "i hash, ...", "-", "restarts the thread at a function", true},
    {"event_hook", sys_event_hook, "s event, i hash", "-", "adds a hook at the end of the event's list"},
    {"event_hook_head", sys_event_hook_head, "s event, i hash", "-", "adds a hook at the head of the list"},
    {"event_unhook", sys_event_unhook, "s event, i hash", "-", "removes this thread's hooks of the function"},
    {"do_event", sys_do_event, "s event, ...", "-", "runs the hooks of an event in their threads", true},
    {"do_event_in", sys_do_event_in, "i thread, s event, ...", "-", "runs every hook of an event in one thread",
     true},
    {"thread_create", sys_thread_create, "i hash, ...", "i", "starts a thread at a function; returns its id"},
    {"thread_create_child", sys_thread_create_child, "i hash, ...", "i",
     "starts a thread that ends with the creating thread"},
    {"thread_end", sys_thread_end, "[i thread]", "-", "ends a thread (default: this one)"},
    {"thread_is_exist", sys_thread_is_exist, "i thread", "i", "1 while the thread exists"},
    {"thread_restart_func", sys_thread_restart_func, "i hash", "-", "the function the thread restarts at when it ends"},
    {"wait", sys_wait, "i ms", "-", "waits ms milliseconds (negative: until the thread ends)"},
    {"timer_sync", sys_timer_sync, "i base, i interval", "i", "waits for base + interval; returns the next base"},
    {"time_scale", sys_time_scale, "f factor", "-", "runs the script clock faster or slower (1.0: normal)"},
    {"timer", sys_timer, "", "i", "the frame clock in milliseconds"},
    {"wait_frame", sys_wait_frame, "", "-", "waits until a frame has been presented"},
    {"wait_input", sys_wait_input, "", "i", "waits for input; returns its mask"},
    {"get_input", sys_get_input, "", "i", "the input mask without waiting"},
    {"system_end", sys_system_end, "", "-", "saves the settings and ends the program"},
};

} // namespace

std::span<const SysCall> flow_syscalls() { return kFlowCalls; }

} // namespace tavrin
