// Saved games and what outlives them: save slots and quick saves (the snapshot taken at save
// points, written on request), the system data file (the "#" variables and the seen names) and the
// read marks. One instance lives in the Engine.
//
// Every file is written whole to a temporary file beside it, flushed and renamed over the old one,
// so a crash, a kill or a full disk during a write leaves the previous file intact. Every file read
// is treated as untrusted: a damaged save is refused before the current game is touched.
//
// Index
// - saves.cpp            folder, slot names, snapshot, writing, loading, quick save and load
// - persistent_files.cpp system data file, read-mark file, exit clean-up
// - save_syscalls.cpp    the system calls
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "save/save_file.h"
#include "save/save_message_block.h"
#include "save/snapshot.h"
#include "save/system_data.h"
#include "script/syscall.h"

namespace tavrin {

struct Engine;

// Slot numbers: negative and 10001 the automatic "last" save, 0..9999 numbered slots, 10000 and
// 10002 and above the quick ring (10003 + k is the k-th newest quick save).
inline constexpr int32_t kLastSlot = 10001;
inline constexpr int kQuickRing = 8;
inline constexpr bool is_quick_slot(int32_t slot) { return slot >= 10000 && slot != kLastSlot; }

// The relative file of a slot ("savedata/tavrin_0001.sav") with the ring's newest index `quick_num`.
std::string slot_file_name(int32_t slot, int quick_num);
std::string quick_file_name(int index);

inline constexpr char kSaveFolder[] = "savedata";
inline constexpr char kSystemDataFile[] = "savedata/tavrin_system.mss";
inline constexpr char kReadMarkFile[] = "savedata/tavrin_readmark.mss";

class Saves {
public:
    explicit Saves(Engine& engine) : engine_(engine) {}
    Saves(const Saves&) = delete;
    Saves& operator=(const Saves&) = delete;

    // --- Folder ---------------------------------------------------------------------------
    // Once at start-up, after the environment file: "fastread.inf"/"fastread.txt" (outside
    // distribution mode) may name the base folder; else the game folder; "SAVETOMYDOC" 1 puts it
    // in the documents folder under "INSTFOL"/"INSTTO".
    void choose_save_folder();
    const std::string& base_folder() const { return base_; }
    // The base folder joined with a relative path ("savedata/..."); the game folder until the
    // base folder is chosen.
    std::string save_path(std::string_view relative) const;
    std::string slot_path(int32_t slot) const;

    // --- Game lifecycle -----------------------------------------------------------------------
    // Every game reset; the first one loads the system data and the read marks.
    void on_game_reset();
    // The game starts from the beginning: saving and snapshots are off until the scripts allow them.
    void on_game_start();
    // The exit clean-up: the system data and the read marks are written (once).
    void exit_cleanup();

    // --- Snapshot and saves ------------------------------------------------------------------
    // save_point: stores the comment (when given) and, while saving and snapshots are allowed,
    // takes the snapshot. `caller`: the thread whose system call this is.
    void save_point(const std::string* comment, const ScriptThread* caller);
    // The save call: writes the snapshot to the slot's file (not while saving is forbidden; the
    // first save to the "last" slot after a load is skipped). False when a write failed.
    bool save_slot(int32_t slot);
    // Writes the snapshot to `path` (LOADSAVEDISABLE: nothing), then the system data and the read
    // marks. A failed write shows the write-error message. False when the save file failed.
    bool write_save(const std::string& path);
    const Snapshot& snapshot() const { return snapshot_; }
    // Writes a slot file made elsewhere (a copy, a new comment) and gives it `date` (100 ns units,
    // as fs::modification_time_100ns), so the slot keeps the date of its save. No date: the write's.
    bool write_slot_file(const std::string& path, std::string_view bytes, std::optional<int64_t> date);

    enum class LoadStatus { Requested, Missing, Damaged };
    // Reads and checks a save file and keeps it for the main loop, which carries out the load
    // after a game reset. Nothing of the current game changes here.
    LoadStatus request_load(const std::string& path, int32_t result_word);
    LoadStatus request_load_slot(int32_t slot) { return request_load(slot_path(slot), slot); }
    bool load_pending() const { return pending_.has_value(); }
    // After the game reset: rebuilds the main thread, the "@" variables, the message block and the
    // sound from the kept file; the file becomes the snapshot. False when no load was pending.
    bool carry_out_load();
    int32_t load_result() const { return load_result_; }

    // The menu's quick save and quick load (with their confirmations and notices).
    void quick_save();
    void quick_load();

    // --- Flags ---------------------------------------------------------------------------------
    bool saving_enabled = false;
    bool snapshots_enabled = false;

    // --- Thumbnail -----------------------------------------------------------------------------
    Thumbnail thumbnail; // written with the next save; empty: none

    // --- System data and read marks -------------------------------------------------------------
    void load_system_data();
    bool save_system_data();
    void load_read_marks();
    bool save_read_marks();
    SeenTable& seen() { return seen_; }
    // Read-skip can tell read text from unread once the read marks were loaded.
    bool read_marks_in_use() const { return persistent_loaded_; }


private:
    bool loads_and_saves_disabled() const;
    bool write_file(const std::string& path, std::string_view bytes);
    int quick_num() const;

    Engine& engine_;
    std::string base_;
    Snapshot snapshot_ = Snapshot::empty();
    std::optional<SaveFile> pending_;
    int32_t pending_result_ = 0;
    int32_t load_result_ = 0;
    bool skip_last_once_ = false;
    bool persistent_loaded_ = false;
    bool exit_done_ = false;
    SeenTable seen_{};
};

std::span<const SysCall> save_syscalls();

} // namespace tavrin
