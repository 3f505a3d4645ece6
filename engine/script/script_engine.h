// The script engine: values and variables, loaded objects, script threads, event hooks, the
// interpreter and the scheduler. One instance lives in the Engine.
//
// Index
// - interpreter.cpp    [SECTION]s: stack helpers, operators, variables, calls and returns, the loop
// - scheduler.cpp      threads, end processing, events, the scheduler pass, game reset
// - dispatch.cpp       system-call dispatch
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/clock.h"
#include "script/heap.h"
#include "script/object_store.h"
#include "script/syscall.h"
#include "script/thread.h"
#include "script/variables.h"

namespace tavrin {

struct Engine;

// Yield flag values: why a slice ended.
enum Yield : int {
    kYieldNone = 0,
    kYieldNextPass = 1,  // a waiting call or exec: continue in the next pass
    kYieldLoadGame = 2,  // the scheduler returns so that a saved game is loaded
    kYieldSliceEnd = 4,  // the bottom frame returned, or the thread was told to end
    kYieldMainFreed = 5, // the main thread was freed: the main loop restarts the game
    kYieldRestart = 6,   // a restart was requested
};

// The message layer behind instructions 0840-0842. Until the text subsystem fills it in, text is
// kept in a buffer and a step completes at once.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void append_text(std::string_view sjis) { buffer += sjis; }
    // One layout step; false when the instruction must run again in the next pass.
    virtual bool step() { return true; }
    // A control record: its text (the first letter is the code) and its operands, the first
    // operand first. The interpreter pops the operands afterwards; "d" never arrives here (the
    // interpreter formats its value into the text).
    virtual void control(std::string_view sjis, std::span<const Value> operands) { (void)sjis, (void)operands; }
    // After every slice: events the layer raised during the slice are handed to their threads
    // here, where no slice holds a thread's position.
    virtual void slice_ended() {}
    std::string buffer;
};

// What the scheduler pass asks of the window, the picture and the input layers. Headless, or
// before those layers exist, none of it does anything but keep its place in the pass.
class PassHooks {
public:
    virtual ~PassHooks() = default;
    // A redraw was asked for: the next frame is due at once.
    virtual bool redraw_forced() { return false; }
    virtual void present_frame() {}
    // Drains window events; false when a quit request arrived (its exit code in quit_code).
    virtual bool drain_events(int& quit_code) { (void)quit_code; return true; }
    // Input codes pressed within the last 60 ms (130, 131, 136 raise the interrupt flags).
    virtual bool input_pressed(int code, uint32_t clock) { (void)code, (void)clock; return false; }
    virtual bool skip_mode() { return false; }
    virtual void refresh_watch_line() {}
    // Milliseconds until the next due frame or platform event; UINT32_MAX when none is expected.
    virtual uint32_t idle_budget(uint32_t clock) { (void)clock; return UINT32_MAX; }
    // False when the next frame would show nothing new (nothing marked, no program running): an
    // idle engine then sleeps past due frames instead of waking for each.
    virtual bool frame_wanted() { return true; }
};

struct EventHook {
    int32_t owner = 0;
    bool permanent = false;
    uint32_t event = 0;
    uint32_t target = 0; // code address
};

class ScriptEngine {
public:
    explicit ScriptEngine(Engine& engine);
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    ~ScriptEngine();

    Engine& engine;
    ScriptHeap heap;
    VarTable persistent{256}; // "#"
    VarTable globals{1024};   // "@"
    ObjectStore objects;
    EngineClock clock;
    MessageSink default_messages;
    MessageSink* messages = &default_messages;
    PassHooks default_hooks;
    PassHooks* hooks_ui = &default_hooks;

    // --- State the Parts share -------------------------------------------------------------
    int yield = kYieldNone;
    ScriptThread* current = nullptr;
    bool initialising = false;   // "$init@GLOBAL" is running
    bool no_update = false;      // passes run scripts only, with the clock frozen
    bool already_read = false;   // the current line was read before
    std::string always_read;     // object names whose text always counts as read
    std::string pending_start;   // an object to start instead of the start object, once
    // A saved game waits to be loaded: the scheduler returns kYieldLoadGame after the pass (a load
    // asked for outside any slice, as the menu's quick load does, ends the scheduler too).
    bool load_requested = false;
    uint32_t frames_presented = 0;
    // Fuzzing and tests of untrusted code: when non-zero, how many more instructions may run,
    // engine-wide. It stops at 1, and from then on every thread that gets a slice ends at once.
    // 0: no limit.
    uint64_t instruction_budget = 0;
    // false: every instruction takes the interpreter's general step instead of its hot loop (the
    // two must agree; tests and the fuzz target compare them).
    bool hot_loop = true;

    // --- Threads ----------------------------------------------------------------------------
    std::list<std::unique_ptr<ScriptThread>> threads; // head = newest
    ScriptThread& create_thread(int32_t id = -1);
    ScriptThread* find_thread(int32_t id);
    void reset_thread(ScriptThread& t);
    void delete_thread(ScriptThread* t);
    // Told of every thread about to be deleted (per-thread state elsewhere goes with it).
    std::function<void(const ScriptThread&)> thread_deleted;
    // Pushes a frame (zero-filled, top and base at the caller's top, ip and line copied). At the
    // frame limit the stack-overflow report ends the program.
    Frame& push_frame(ScriptThread& t);
    // Starts `address` in a frame pushed into `t`, with copies of `args` (first argument first)
    // and a count record; the frame returns to whatever the thread was doing.
    void push_call(ScriptThread& t, uint32_t address, std::span<const Value> args, bool discard_caller_result);

    // --- Events -------------------------------------------------------------------------------
    std::list<EventHook> event_hooks;
    // Queues the hooks of an event (`only`: run every hook in that thread instead of its owner).
    void run_event(uint32_t event, std::span<const Value> args, ScriptThread* only = nullptr);
    void make_hooks_permanent();

    // --- Execution ------------------------------------------------------------------------------
    void run_slice(ScriptThread& t);
    // Runs passes until a slice or the pass ends the loop: 2 load a game, 5 no thread left, 6 restart.
    int run_scheduler();
    // One pass; returns 0 to go on, else the reason to leave.
    int scheduler_pass();
    void end_processing();
    // Game reset: "@" variables, threads (a new main thread 0) and non-permanent hooks.
    void game_reset();
    bool all_threads_waiting() const;

    // --- Stack primitives for system calls -----------------------------------------------------
    void ensure_stack(ScriptThread& t, int32_t extra);
    void push(ScriptThread& t, const Value& v) { // takes ownership of v's reference
        ensure_stack(t, 1);
        t.stack[t.top()++] = v;
    }
    void push_int(ScriptThread& t, int32_t v) { push(t, Value::of_int(v)); }
    void push_float(ScriptThread& t, float v) { push(t, Value::of_float(v)); }
    void push_string(ScriptThread& t, std::string_view s) { push(t, heap.string_value(s)); }
    void pop(ScriptThread& t) {
        if (t.top() > 1) heap.release(t.stack[--t.top()]);
    }

    // --- System calls -----------------------------------------------------------------------
    const SysCall* find_syscall(uint32_t hash) const;

    // The script position of the current thread for reports: frame 0 first.
    std::vector<struct ScriptFrame> script_frames();
    // A script error report with the current position (nothing in distribution mode).
    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Functions and objects by name, for the start-up and the call-by-name system calls.
    uint32_t find_function_or_report(uint32_t hash, uint32_t current_address);

    // --- Run control -----------------------------------------------------------------------
    // --run-ms: the engine ends with exit code 2 once the frame clock reaches this value (0: never).
    void set_run_limit(uint32_t clock_ms);
    // The C library generator the Parts rely on (rand!, thread ids): 0 ... 32767.
    void seed_random(uint32_t seed);
    int32_t random();

private:
    friend class Interpreter;
    // Runs the system call of the instruction just executed (its operand: hash and argument count).
    void dispatch_syscall(ScriptThread& t, uint32_t hash, int argc, bool discard);
    uint32_t idle_sleep(uint32_t now);
    uint32_t frame_interval() const;
    uint32_t last_frame_ = 0;

    int32_t next_thread_id_ = 1;
    int32_t first_thread_id_ = 0;
    bool thread_ids_wrapped_ = false;
    uint32_t random_state_ = 1;
    uint32_t run_until_ = 0;
    std::unordered_map<uint32_t, const SysCall*> syscalls_;
};

} // namespace tavrin
