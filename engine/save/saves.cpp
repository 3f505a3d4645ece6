/*
 * Keeps one Engine's saved-game state. It picks the base folder, maps slot numbers to files, takes
 * the snapshot at save points and writes it along with the current thumbnail. Loading runs in two
 * steps: request_load reads and checks a file and keeps it in pending_, and carry_out_load, run
 * after a game reset, restores the script, message block and sound from it. Saves write snapshot_,
 * and a load replaces it. The system data and read marks are loaded at the first reset and written
 * at saves and at exit.
 */
#include "save/saves.h"

#include <cstdio>

#include "config/settings_values.h"
#include "config/sjis_cut.h"
#include "engine.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "tavrin_messages.h"

namespace tavrin {

// =============================================================================================
// [SECTION] Folder and file names
// =============================================================================================

std::string quick_file_name(int index) {
    char name[64];
    std::snprintf(name, sizeof name, "savedata/tavrin_quick%d.sav", index);
    return name;
}

std::string slot_file_name(int32_t slot, int quick_num) {
    // Every negative slot and 10001 share one file, the automatic last save.
    if (slot < 0 || slot == kLastSlot) return "savedata/tavrin_last.sav";
    if (!is_quick_slot(slot)) {
        char name[64];
        std::snprintf(name, sizeof name, "savedata/tavrin_%04d.sav", slot);
        return name;
    }
    // The index counts back from the newest. With quick_num 5, slot 10003 gives (5 - 10003 +
    // 10011) % 8 = 5, slot 10004 gives 4, and slot 10000 gives 0. 64-bit math keeps any int32 slot
    // from overflowing.
    int64_t index = (int64_t{quick_num} - slot + 10011) % kQuickRing;
    // % can give a negative result: quick_num -20 with slot 10003 gives -12 % 8 = -4, which is
    // moved to 4.
    if (index < 0) index += kQuickRing;
    return quick_file_name(static_cast<int>(index));
}

namespace {
// Strips trailing slashes and backslashes but keeps a lone "/", so a root folder stays a path.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}
} // namespace

void Saves::choose_save_folder() {
    Resources& res = engine_.resources;
    std::string game_folder = res.root().empty() ? fs::current_directory() : res.root();
    // Relative names are taken from the game folder.
    auto in_game = [&res](std::string_view name) { return res.root() + std::string(name); };
    std::string line;
    if (engine_.resource_mode != ResourceMode::Distribution) {
        std::optional<std::string> content = fs::read_whole_file(in_game("fastread.inf"));
        if (!content) content = fs::read_whole_file(in_game("fastread.txt"));
        if (content) line = Resources::parse_fastread(*content);
    }
    if (!line.empty()) {
        // Only a leading slash or backslash counts as absolute. Anything else is appended to the
        // game root.
        bool absolute = line[0] == '/' || line[0] == '\\';
        base_ = without_trailing_slash(absolute ? line : in_game(line));
        fs::create_directories(base_ + "/" + kSaveFolder);
    } else {
        base_ = without_trailing_slash(game_folder);
    }
    // SaveToMyDoc 1 overrides either choice. When no documents folder is found, the earlier base
    // stays.
    if (engine_.environment.value(EnvInt::SaveToMyDoc) == 1) {
        std::string documents = fs::documents_folder();
        if (!documents.empty()) {
            base_ = documents + "/" + engine_.environment.text(EnvText::InstFol) + "/" +
                    engine_.environment.text(EnvText::InstTo);
            base_ = without_trailing_slash(base_);
            fs::create_directories(base_);
        }
    }
}

std::string Saves::save_path(std::string_view relative) const {
    // Before the folder is chosen (an engine that never went through start-up), the game folder.
    if (base_.empty()) return engine_.resources.root() + std::string(relative);
    return base_ + "/" + std::string(relative);
}

int Saves::quick_num() const {
    return read_setting(engine_.settings, engine_.environment, Setting::QuickNum);
}

std::string Saves::slot_path(int32_t slot) const {
    // Only a quick slot depends on the ring's position, which costs a read of the settings file.
    return save_path(slot_file_name(slot, is_quick_slot(slot) ? quick_num() : 0));
}

bool Saves::loads_and_saves_disabled() const {
    return engine_.environment.value(EnvInt::LoadSaveDisable) != 0;
}

bool Saves::write_file(const std::string& path, std::string_view bytes) {
    // The savedata folder is created before every write, so a folder removed while the game runs
    // is made again.
    fs::create_directories(save_path(kSaveFolder));
    return fs::write_file_atomically(path, bytes);
}

bool Saves::write_slot_file(const std::string& path, std::string_view bytes, std::optional<int64_t> date) {
    if (!write_file(path, bytes)) return false;
    // The result of setting the date is not checked; a written file returns true.
    if (date) fs::set_modification_time_100ns(path, *date);
    return true;
}

// =============================================================================================
// [SECTION] Game lifecycle
// =============================================================================================

void Saves::on_game_reset() {
    // Only the first reset loads, so later resets keep the in-memory system data and read marks.
    if (persistent_loaded_) return;
    load_system_data();
    load_read_marks();
    persistent_loaded_ = true;
}

void Saves::on_game_start() {
    saving_enabled = false;
    snapshots_enabled = false;
}

void Saves::exit_cleanup() {
    // Runs once, and only after the files were loaded, so exit never writes data that was never
    // read in.
    if (exit_done_ || !persistent_loaded_) return;
    exit_done_ = true;
    save_system_data();
    save_read_marks();
}

// =============================================================================================
// [SECTION] Snapshot and saves
// =============================================================================================

void Saves::save_point(const std::string* comment, const ScriptThread* caller) {
    // The comment is stored even while snapshots are off, so the next snapshot taken carries it.
    if (comment) {
        std::string text = *comment;
        config_text::cut_to(text, save_format::kCommentSize - 1);
        snapshot_.comment = std::move(text);
    }
    if (!saving_enabled || !snapshots_enabled) return;
    ScriptEngine& vm = engine_.script;
    ScriptThread* main = main_script_thread(vm);
    // With no main thread, no snapshot is taken and the previous one stays.
    if (!main) return;
    Snapshot snap;
    snap.comment = snapshot_.comment;
    // The position moves back onto the save-point call only when the main thread made it; another
    // thread's call leaves the main thread where it stands.
    capture_script_state(vm, *main, main == caller, snap);
    snap.sound = engine_.sound.save_state();
    snap.message_open = copy_message_block_out(
        engine_, std::span<uint8_t, kMessageBlockBytes>(snap.message_block.data(), kMessageBlockBytes)) ? 1 : 0;
    snapshot_ = std::move(snap);
}

bool Saves::save_slot(int32_t slot) {
    if (!saving_enabled) return true;
    // skip_last_once_ is set by carry_out_load. Only the first save to the last slot after a load
    // is skipped, and the skip counts as success.
    if ((slot < 0 || slot == kLastSlot) && skip_last_once_) {
        skip_last_once_ = false;
        return true;
    }
    return write_save(slot_path(slot));
}

bool Saves::write_save(const std::string& path) {
    // LOADSAVEDISABLE also skips the system data and read marks, and reports success.
    if (loads_and_saves_disabled()) return true;
    bool ok = write_file(path, encode_save(snapshot_, thumbnail));
    if (!ok) engine_.diag.notice_box("%s", msg::kSaveWriteFailed);
    // The system data is written even when the save file failed.
    save_system_data();
    // The read marks too, so a crash loses at most the marks since the last save.
    save_read_marks();
    return ok;
}

Saves::LoadStatus Saves::request_load(const std::string& path, int32_t result_word) {
    // Anything that is not a regular file, such as a folder, counts as missing, not damaged.
    if (!fs::is_regular_file(path)) return LoadStatus::Missing;
    std::optional<std::string> bytes = fs::read_whole_file(path);
    if (!bytes) return LoadStatus::Missing;
    std::optional<SaveFile> file = decode_save(*bytes);
    if (!file) return LoadStatus::Damaged;
    ObjectStore& objects = engine_.script.objects;
    // A frame's object is accepted when it is already loaded or its file exists in the resources.
    auto exists = [&](const std::string& name) {
        return objects.find_loaded(name) != nullptr || engine_.resources.exists(name);
    };
    if (!check_script_state(file->snapshot, objects, exists)) return LoadStatus::Damaged;
    // A newer request replaces a pending one. result_word reaches load_result() only when the load
    // is carried out.
    pending_ = std::move(file);
    pending_result_ = result_word;
    return LoadStatus::Requested;
}

bool Saves::carry_out_load() {
    if (!pending_) return false;
    // pending_ is cleared first, so one request is carried out at most once.
    SaveFile file = std::move(*pending_);
    pending_.reset();
    restore_script_state(engine_.script, file.snapshot);
    // A file without a thumbnail keeps the current one.
    if (!file.thumbnail.empty()) thumbnail = std::move(file.thumbnail);
    copy_message_block_in(engine_,
                          std::span<const uint8_t, kMessageBlockBytes>(file.snapshot.message_block.data(), kMessageBlockBytes),
                          file.snapshot.message_open != 0);
    engine_.sound.load_state(file.snapshot.sound);
    // The loaded file becomes the snapshot, so a save before the next save point writes the loaded
    // state.
    snapshot_ = std::move(file.snapshot);
    saving_enabled = true;
    snapshots_enabled = true;
    // Saving and snapshots are allowed again after every load.
    skip_last_once_ = true;
    load_result_ = pending_result_;
    return true;
}

// =============================================================================================
// [SECTION] Quick save and quick load
// =============================================================================================

void Saves::quick_save() {
    if (!saving_enabled) return;
    Diag& diag = engine_.diag;
    if (read_setting(engine_.settings, engine_.environment, Setting::QuicksaveFailsafe) != 0 &&
        diag.ask(diag.caption(), msg::kQuickSaveAsk, BoxButtons::YesNo, BoxIcon::Information) != BoxAnswer::Yes)
        return;
    // The double modulo maps any stored value into 0..7 (-1 gives 7), and the next index wraps (7
    // gives 0).
    int newest = ((quick_num() % kQuickRing) + kQuickRing) % kQuickRing;
    int index = (newest + 1) % kQuickRing;
    // The ring moves on only when the file was written: a failed write keeps pointing at the
    // last good quick save.
    if (!write_save(save_path(quick_file_name(index)))) return;
    // Storing index makes it the newest: slot 10003 then maps to (index + 8) % 8 = index.
    write_setting(engine_.settings, Setting::QuickNum, index);
    // write_save also returns true under LOADSAVEDISABLE without writing, so the notice appears
    // only when a file was written.
    if (!loads_and_saves_disabled()) diag.notice_box("%s", msg::kQuickSaveDone);
}

void Saves::quick_load() {
    Diag& diag = engine_.diag;
    if (read_setting(engine_.settings, engine_.environment, Setting::QuickloadFailsafe) != 0 &&
        diag.ask(diag.caption(), msg::kQuickLoadAsk, BoxButtons::YesNo, BoxIcon::Information) != BoxAnswer::Yes)
        return;
    // Slot 10003 is the newest quick save.
    switch (request_load_slot(10003)) {
    case LoadStatus::Missing: diag.notice_box("%s", msg::kQuickLoadMissing); return;
    case LoadStatus::Damaged: diag.notice_box("%s", msg::kLoadFailed); return;
    // Only the load flag is set here. The kept file is restored later by carry_out_load.
    case LoadStatus::Requested: engine_.script.load_requested = true; return;
    }
}

} // namespace tavrin
