// Script threads and their call frames. Threads are cooperative: all run on the engine thread,
// one slice each per scheduler pass.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "script/value.h"
#include "script/variables.h"

namespace tavrin {

inline constexpr int kMaxFrames = 256;
inline constexpr size_t kInitialStackCapacity = 1024;

// Read-mark cache of a frame: not looked up yet, looked up and absent, or the record's index.
inline constexpr int32_t kReadMarkUnset = -1;
inline constexpr int32_t kReadMarkNone = -2;

// Interrupt targets: A pairs with input 130, B with 131, C with 136.
enum InterruptSlot { kInterruptA = 0, kInterruptB = 1, kInterruptC = 2 };

struct Frame {
    uint32_t ip = 0;          // code address of the next instruction; 0: pushed without a return address
    int32_t base = 0;         // stack index of local slot 0
    int32_t top = 0;          // stack count
    int32_t discard = 0;      // the call that this frame made discards its result
    int32_t line = 0;         // last line mark
    uint32_t target[3] = {};  // armed interrupt targets A, B, C (code addresses), 0 when disarmed
    uint32_t block_end = 0;
    uint32_t return_hook = 0;
    int32_t read_mark = kReadMarkUnset;
    uint32_t wait_deadline = 0; // waiting system calls keep their state here; 0: first run
    uint32_t wait_aux = 0;
};

// End states of a thread.
enum ThreadEnd : int32_t {
    kRunning = 0,
    kEndRequested = 1,
    kHooksRunning = 2,
    kHooksFinished = 3,
    kRestarting = 4,
    kDeleteNow = -1,
};

struct ScriptThread {
    explicit ScriptThread(int32_t thread_id) : id(thread_id), stack(kInitialStackCapacity) {
        frames[0].top = 1; // entry 0 is a dummy int 0
        frames[0].base = 1;
    }

    Frame& frame() { return frames[frame_index]; }
    int32_t& top() { return frames[frame_index].top; }

    int32_t id;
    int32_t frame_index = 0;
    VarTable vars;
    std::vector<Value> stack; // size() is the capacity; the count is the current frame's top
    int32_t parent_id = 0;
    bool has_parent = false;
    std::array<Frame, kMaxFrames> frames{};
    uint32_t restart = 0;     // function to restart at when the thread ends
    int32_t end_state = kRunning;
    bool interrupt[3] = {};   // set from input; read by the interrupt instructions
    Value case_subject;       // the hidden subject of case instructions
    bool waiting = false;     // the last slice ended in a waiting call
    uint32_t sleep_until = 0; // a message wait (t record): no slice before this clock; 0: none
};

} // namespace tavrin
