// The snapshot: the main script thread and the "@" variables as they stood at the last save
// point, with the sound and the message window. A save writes the snapshot, never the live
// state, so a loaded game always resumes at a save point.
//
// The snapshot is taken already serialised: the objects that its records refer to are copied into
// its pool when it is taken, so a string or array changed or freed after the save point cannot
// change (or break) what a later save writes.
#pragma once
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "save/save_format.h"
#include "script/value.h"
#include "sound/sound.h"

namespace tavrin {

class ScriptEngine;
struct ScriptThread;
class ObjectStore;

struct SavedFrame {
    std::string object;  // stored object name; empty: the frame has no code position
    uint32_t ip = 0;     // offset from the start of the object's code
    int32_t base = 1;
    int32_t top = 1;
    int32_t discard = 0;
    int32_t line = 0;
    uint32_t positions[5] = {}; // interrupt targets A, B, C, block end, return hook; 0 = none
};

struct Snapshot {
    std::string comment;             // at most 511 bytes
    std::vector<SavedFrame> frames;  // outermost first; never empty
    std::vector<Value> globals;      // "@" records; reference payloads are pool offsets
    std::vector<Value> thread_vars;  // "%" records of the main thread
    std::vector<Value> stack;        // the main thread's value stack, entry 0 included
    std::string pool;
    SoundSaveState sound;
    int32_t message_open = 0;
    std::vector<uint8_t> message_block = std::vector<uint8_t>(save_format::kMessageBlockSize, 0);

    // The snapshot of a fresh game: one frame with no code position, nothing else.
    static Snapshot empty();
};

// The main script thread: thread 0, else the first thread that is not a sub-thread.
ScriptThread* main_script_thread(ScriptEngine& vm);

// Copies the main thread and the "@" table into `out` (comment, sound and message block are the
// caller's). `at_save_point`: the innermost frame stands just past the save-point call, and its
// position is moved back onto the call so that a load runs the call again.
void capture_script_state(ScriptEngine& vm, ScriptThread& main, bool at_save_point, Snapshot& out);

// Checks what a snapshot read from a file asks of the script objects: every frame's object is
// loaded by name (it must exist) and every position must lie inside that object's code. Frame
// bases and tops must lie inside the saved stack. `object_exists`: whether an object of that
// stored name can be loaded.
bool check_script_state(const Snapshot& snap, ObjectStore& objects, const std::function<bool(const std::string&)>& object_exists);

// Rebuilds the main thread and the "@" table from a checked snapshot, after a game reset.
void restore_script_state(ScriptEngine& vm, const Snapshot& snap);

} // namespace tavrin
