// Threads, frames, events, the scheduler pass and game reset.
//
// Index
// [SECTION] Set-up and reports
// [SECTION] Threads and frames
// [SECTION] Events
// [SECTION] End processing
// [SECTION] The scheduler
// [SECTION] System-call dispatch

#include "script/script_engine.h"

#include <algorithm>
#include <cstdarg>

#include "diag/diag.h"
#include "engine.h"
#include "script/syscall_registry.h"
#include "tavrin_messages.h"

namespace tavrin {

// =============================================================================================
// [SECTION] Set-up and reports
// =============================================================================================

ScriptEngine::ScriptEngine(Engine& e)
    : engine(e), objects(e.diag, e.resources), clock(e.platform) {
    for (std::span<const SysCall> table : all_syscall_tables())
        for (const SysCall& call : table) syscalls_.emplace(call.hash, &call);
}

ScriptEngine::~ScriptEngine() {
    // Release every reference in order, so the heap's books balance at the end (leak checks).
    while (!threads.empty()) delete_thread(threads.front().get());
    globals.clear(heap);
    persistent.clear(heap);
}

std::vector<ScriptFrame> ScriptEngine::script_frames() {
    std::vector<ScriptFrame> frames;
    if (!current) return frames;
    ScriptThread& t = *current;
    if (!objects.object_of(t.frame().ip)) return frames; // the position lies in no object
    for (int i = 0; i <= t.frame_index; ++i) {
        const ScriptObject* o = objects.object_of(t.frames[i].ip);
        frames.push_back({o ? o->name : std::string("?"), t.frames[i].line});
    }
    return frames;
}

void ScriptEngine::report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    engine.diag.vscript_error(format, args);
    va_end(args);
}

uint32_t ScriptEngine::find_function_or_report(uint32_t hash, uint32_t current_address) {
    for (;;) {
        if (auto address = objects.find_function(hash, current_address)) return *address;
        // A missing function cannot be stepped over: report even in distribution mode, until
        // the user gives up (Cancel ends the program).
        bool distribution = engine.diag.distribution_mode();
        engine.diag.set_distribution_mode(false);
        report(msg::kFunctionNotFound, hash);
        engine.diag.set_distribution_mode(distribution);
    }
}

// =============================================================================================
// [SECTION] Threads and frames
// =============================================================================================

ScriptThread& ScriptEngine::create_thread(int32_t id) {
    if (id < 0) {
        // The first thread without an explicit id takes the random base (the main thread, id 0,
        // exists by then).
        if (next_thread_id_ == 1 && !thread_ids_wrapped_ && first_thread_id_) {
            next_thread_id_ = first_thread_id_;
            first_thread_id_ = 0;
        }
        for (;;) {
            id = next_thread_id_++;
            if (id == -3) {
                next_thread_id_ = 1;
                thread_ids_wrapped_ = true;
                continue;
            }
            if (id == 0 || id == -1) continue; // ids that mean "main" or "current" in calls
            if (thread_ids_wrapped_ && find_thread(id)) continue;
            break;
        }
    }
    threads.push_front(std::make_unique<ScriptThread>(id));
    return *threads.front();
}

ScriptThread* ScriptEngine::find_thread(int32_t id) {
    for (auto& t : threads)
        if (t->id == id) return t.get();
    return nullptr;
}

void ScriptEngine::reset_thread(ScriptThread& t) {
    for (int32_t i = t.top() - 1; i >= 1; --i) heap.release(t.stack[i]);
    t.frame_index = 0;
    t.frames[0] = Frame{};
    t.frames[0].top = 1;
    t.frames[0].base = 1;
    t.waiting = false;
    t.sleep_until = 0;
}

void ScriptEngine::delete_thread(ScriptThread* t) {
    for (auto it = threads.begin(); it != threads.end(); ++it)
        if (it->get() == t) {
            if (thread_deleted) thread_deleted(*t);
            reset_thread(*t);
            t->vars.clear(heap);
            heap.release(t->case_subject);
            if (current == t) current = nullptr;
            threads.erase(it);
            return;
        }
}

void ScriptEngine::ensure_stack(ScriptThread& t, int32_t extra) {
    size_t needed = static_cast<size_t>(t.top()) + static_cast<size_t>(extra) + 8;
    if (needed < t.stack.size()) return;
    size_t capacity = t.stack.size();
    while (capacity <= needed) capacity += 256;
    t.stack.resize(capacity);
}

Frame& ScriptEngine::push_frame(ScriptThread& t) {
    if (t.frame_index + 1 >= kMaxFrames) {
        // Too deep to go on: the program ends whichever button is pressed.
        engine.diag.error_box("%s", msg::kStackOverflow);
        engine.diag.cancel_exit();
    }
    const Frame& caller = t.frames[t.frame_index];
    Frame& f = t.frames[++t.frame_index];
    f = Frame{};
    f.top = f.base = caller.top;
    f.ip = caller.ip;
    f.line = caller.line;
    return f;
}

void ScriptEngine::push_call(ScriptThread& t, uint32_t address, std::span<const Value> args, bool discard_caller_result) {
    t.frame().discard = discard_caller_result;
    // Arguments go on in the caller's order: the first argument ends nearest the top.
    ensure_stack(t, static_cast<int32_t>(args.size()) + 1);
    for (size_t k = args.size(); k-- > 0;) {
        Value v = args[k];
        heap.retain(v);
        t.stack[t.top()++] = v;
    }
    t.stack[t.top()++] = Value{0, kTypeInt, kScopeLocal, static_cast<uint32_t>(args.size())};
    int32_t caller_top = t.top();
    Frame& f = push_frame(t);
    t.frames[t.frame_index - 1].top = caller_top - static_cast<int32_t>(args.size()) - 1;
    f.ip = address;
}

bool ScriptEngine::all_threads_waiting() const {
    for (const auto& t : threads)
        if (!t->waiting) return false;
    return true;
}

// =============================================================================================
// [SECTION] Events
// =============================================================================================

void ScriptEngine::run_event(uint32_t event, std::span<const Value> args, ScriptThread* only) {
    for (auto it = event_hooks.begin(); it != event_hooks.end();) {
        if (it->event != event) {
            ++it;
            continue;
        }
        ScriptThread* target = only ? only : find_thread(it->owner);
        if (!target) {
            if (!it->permanent && !initialising) {
                it = event_hooks.erase(it);
                continue;
            }
            ++it;
            continue;
        }
        // The hook's frame carries no return address of its own: when it returns, the thread
        // goes on with what it was doing.
        uint32_t resume = target->frame().ip;
        push_call(*target, it->target, args, true);
        target->frames[target->frame_index - 1].ip = resume;
        target->waiting = false;
        ++it;
    }
}

void ScriptEngine::make_hooks_permanent() {
    for (EventHook& h : event_hooks) h.permanent = true;
}

// =============================================================================================
// [SECTION] End processing
// =============================================================================================

void ScriptEngine::end_processing() {
    bool needed = false;
    for (auto& t : threads)
        if (t->end_state != kRunning || (t->has_parent && !find_thread(t->parent_id))) needed = true;
    if (!needed) return;

    bool main_ending = false;
    std::vector<ScriptThread*> snapshot;
    for (auto& t : threads) snapshot.push_back(t.get());
    for (ScriptThread* t : snapshot) {
        if (t->has_parent && t->end_state == kRunning && !find_thread(t->parent_id)) t->end_state = kEndRequested;
        if (t->id == 0 && (t->end_state == kDeleteNow || t->end_state == kEndRequested)) main_ending = true;
        if (t->end_state == kDeleteNow) {
            delete_thread(t);
            continue;
        }
        if (t->end_state == kEndRequested) {
            bool hook = false;
            for (int i = 0; i <= t->frame_index; ++i) {
                Frame& f = t->frames[i];
                if (f.return_hook != 0) {
                    f.ip = f.return_hook;
                    f.return_hook = 0;
                    f.wait_deadline = f.wait_aux = 0;
                    hook = true;
                } else {
                    f.ip = 0; // returns at once
                }
            }
            t->waiting = false;
            t->end_state = hook ? kHooksRunning : kHooksFinished;
        }
        if (t->end_state == kHooksFinished) {
            if (t->restart != 0) {
                uint32_t address = t->restart;
                reset_thread(*t);
                t->frames[0].ip = address;
                t->restart = 0;
                t->end_state = kRestarting;
            } else {
                delete_thread(t);
            }
        }
    }
    if (main_ending)
        for (auto& t : threads)
            if (t->end_state == kRunning) t->end_state = kEndRequested;
}

// =============================================================================================
// [SECTION] The scheduler
// =============================================================================================

int ScriptEngine::scheduler_pass() {
    uint32_t now = no_update ? clock.now() : clock.fix();

    // Slices, over a snapshot: threads created during the pass first run in the next one.
    std::vector<ScriptThread*> snapshot;
    for (auto& t : threads) snapshot.push_back(t.get());
    for (ScriptThread* t : snapshot) {
        if (t->sleep_until != 0) {
            // A message wait ends at its time, when the thread is told to end, or when skipping.
            bool ahead = static_cast<int32_t>(t->sleep_until - now) > 0;
            if (ahead && t->end_state == kRunning && !hooks_ui->skip_mode()) {
                t->waiting = true;
                continue;
            }
            t->sleep_until = 0;
        }
        run_slice(*t);
        messages->slice_ended();
        int y = yield;
        if (t->end_state == kDeleteNow && y != kYieldNextPass) {
            bool main = t->id == 0;
            delete_thread(t);
            if (main) y = kYieldMainFreed;
        }
        current = nullptr;
        if (y == kYieldLoadGame || y == kYieldMainFreed || y == kYieldRestart) return y;
    }

    end_processing();

    if (!no_update) {
        // Frames are paced by MAX_FPS (at most 80 per second).
        if (hooks_ui->redraw_forced() || now - last_frame_ >= frame_interval()) {
            hooks_ui->present_frame();
            last_frame_ = now;
            ++frames_presented;
        }
        int quit_code = 0;
        if (!hooks_ui->drain_events(quit_code)) engine.exit(quit_code);
    }

    // Interrupt flags from input, and the jumps they cause.
    static constexpr int kInputs[3] = {130, 131, 136}; // A, B, C
    bool skip = hooks_ui->skip_mode();
    bool pressed[3];
    for (int k = 0; k < 3; ++k) pressed[k] = hooks_ui->input_pressed(kInputs[k], now);
    for (auto& t : threads) {
        for (int k = 0; k < 3; ++k)
            if (pressed[k]) t->interrupt[k] = true;
        for (int i = 0; i <= t->frame_index; ++i) {
            Frame& f = t->frames[i];
            for (int k = 0; k < 3; ++k) {
                if (f.target[k] == 0 || f.target[k] <= f.ip || !(pressed[k] || skip)) continue;
                f.ip = f.target[k];
                f.target[0] = f.target[1] = f.target[2] = 0;
                f.block_end = 0;
                f.wait_deadline = f.wait_aux = 0;
                if (i == t->frame_index) t->interrupt[0] = t->interrupt[1] = t->interrupt[2] = false;
                t->waiting = false;
                break;
            }
        }
    }

    if (run_until_ != 0 && static_cast<int32_t>(clock.now() - run_until_) >= 0) engine.normal_exit(2);

    if (no_update) {
        if (std::max(clock.timer(), now) - std::min(clock.timer(), now) > 500) no_update = false;
    } else {
        hooks_ui->refresh_watch_line();
        // Skipping runs flat out; a virtual clock still moves on by a millisecond when every
        // thread waits, or nothing that waits for time (threads, scripted input) would come.
        if (all_threads_waiting() && !threads.empty()) {
            if (!skip) clock.sleep(idle_sleep(now));
            else if (clock.is_virtual()) clock.sleep(1);
        }
    }
    return threads.empty() ? kYieldMainFreed : 0;
}

uint32_t ScriptEngine::idle_sleep(uint32_t now) {
    // Until the earliest deadline, the next due frame or the next platform event, whichever
    // comes first; the behaviour is that of short sleeps, without spinning while a player reads.
    uint32_t budget = hooks_ui->idle_budget(now);
    uint32_t since_frame = now - last_frame_;
    if (hooks_ui->frame_wanted())
        budget = std::min(budget, since_frame >= frame_interval() ? 0u : frame_interval() - since_frame);
    for (auto& t : threads) {
        uint32_t deadline = t->sleep_until != 0 ? t->sleep_until : t->frame().wait_deadline;
        if (deadline == 0) continue;
        int32_t left = static_cast<int32_t>(deadline - now);
        budget = std::min(budget, left <= 0 ? 0u : static_cast<uint32_t>(left));
    }
    if (run_until_ != 0) {
        int32_t left = static_cast<int32_t>(run_until_ - now);
        budget = std::min(budget, left <= 0 ? 0u : static_cast<uint32_t>(left));
    }
    // With nothing to wake up for, look again now and then (a real clock may be interrupted by
    // events the hooks do not announce).
    return std::min(budget, clock.is_virtual() ? 1000u : 50u);
}

uint32_t ScriptEngine::frame_interval() const { return 1000u / static_cast<uint32_t>(engine.environment.max_fps()); }

int ScriptEngine::run_scheduler() {
    for (;;) {
        if (int reason = scheduler_pass()) return reason;
        if (load_requested) return kYieldLoadGame;
    }
}

void ScriptEngine::game_reset() {
    while (!threads.empty()) delete_thread(threads.front().get());
    globals.clear(heap);
    for (auto it = event_hooks.begin(); it != event_hooks.end();)
        it = it->permanent ? std::next(it) : event_hooks.erase(it);
    yield = kYieldNone;
    no_update = false;
    create_thread(0);
}

void ScriptEngine::set_run_limit(uint32_t clock_ms) { run_until_ = clock_ms; }

void ScriptEngine::seed_random(uint32_t seed) {
    random_state_ = seed;
    int32_t first = (random() % 16386) * 65536;
    first_thread_id_ = first == 0 ? 1 : first;
    next_thread_id_ = 1;
}

int32_t ScriptEngine::random() {
    // The classic C library generator: 0 ... 32767.
    random_state_ = random_state_ * 214013u + 2531011u;
    return static_cast<int32_t>((random_state_ >> 16) & 0x7FFF);
}

// =============================================================================================
// [SECTION] System-call dispatch
// =============================================================================================

const SysCall* ScriptEngine::find_syscall(uint32_t hash) const {
    auto it = syscalls_.find(hash);
    return it == syscalls_.end() ? nullptr : it->second;
}

void ScriptEngine::dispatch_syscall(ScriptThread& t, uint32_t hash, int argc, bool discard) {
    // The frame's ip is just past the 8-byte instruction.
    uint32_t ip = t.frame().ip;
    if (t.top() - 1 < argc) {
        report(msg::kStackUnderflow, discard ? 0x0835 : 0x0834);
        return;
    }

    int32_t args_start = t.top() - argc;
    const SysCall* call = find_syscall(hash);
    if (!call) {
        report(msg::kUnknownSysCall, hash);
        push_int(t, 0);
    } else {
        SysCallContext ctx(engine, *this, t, argc, discard);
        CallStatus status = call->handler(ctx);
        if (call->manages_stack) return;
        if (status == CallStatus::Wait) {
            // Nothing is collapsed: the same call runs again, with the same arguments, next pass.
            t.frame().ip = ip - 8;
            t.waiting = true;
            if (yield == kYieldNone) yield = kYieldNextPass;
            return;
        }
        // Exactly one result above the arguments, whatever the handler did.
        if (t.top() <= args_start + argc) {
            t.top() = std::max(t.top(), args_start);
            while (t.top() < args_start + argc) push_int(t, 0);
            push_int(t, 0);
        }
        while (t.top() > args_start + argc + 1) pop(t);
    }
    // Collapse: the arguments go; the result takes the place of the first-pushed argument.
    Value result = t.stack[t.top() - 1];
    for (int32_t i = t.top() - 2; i >= args_start; --i) heap.release(t.stack[i]);
    t.top() = args_start;
    if (discard) heap.release(result);
    else t.stack[t.top()++] = result;
}

// --- SysCallContext -----------------------------------------------------------------------------

namespace {
const Value kDummy{};
}

const Value& SysCallContext::arg(int k) const {
    if (k < 0 || k >= argc_) return kDummy;
    return thread.stack[thread.top() - 1 - k];
}

int32_t SysCallContext::arg_int(int k) const {
    const Value& v = arg(k);
    return v.type == kTypeFloat ? truncate_to_int(v.as_float()) : v.as_int();
}

float SysCallContext::arg_float(int k) const {
    const Value& v = arg(k);
    return v.type == kTypeFloat ? v.as_float() : static_cast<float>(v.as_int());
}

std::string_view SysCallContext::arg_text(int k) const {
    const Value& v = arg(k);
    return v.type == kTypeString ? vm.heap.text(v.payload) : std::string_view();
}

CallStatus SysCallContext::push_int(int32_t v) {
    vm.push_int(thread, v);
    return CallStatus::Done;
}

CallStatus SysCallContext::push_float(float v) {
    vm.push_float(thread, v);
    return CallStatus::Done;
}

CallStatus SysCallContext::push_string(std::string_view sjis) {
    vm.push_string(thread, sjis);
    return CallStatus::Done;
}

CallStatus SysCallContext::push_value(const Value& v) {
    Value copy = v;
    copy.scope = kScopeLocal;
    vm.heap.retain(copy);
    vm.push(thread, copy);
    return CallStatus::Done;
}

} // namespace tavrin
