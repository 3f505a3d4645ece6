/*
 * Loads compiled script objects through the resource layer and keeps them in a newest-first list,
 * giving each object a range of code addresses that `by_base_` maps back to it. `load` reads and
 * parses the file, refreshes an already loaded object in place when its file time changed, and
 * moves it to a new range so addresses into the old code miss. It then attaches the object's
 * read-mark record. Lookups turn an address into its object and a function hash into an address.
 * `prepare` recompiles an object whose loose source is newer and remounts the script folders so
 * the next `load` sees the result.
 */
#include "script/object_store.h"

#include <algorithm>

#include "common/crc32.h"
#include "common/sjis.h"
#include "diag/diag.h"
#include "platform/file_system.h"
#include "script/read_marks.h"
#include "resource/resources.h"
#include "tavrin_messages.h"

namespace tavrin {

// ---------------------------------------------------------------------------------------------
// [SECTION] Loading
// ---------------------------------------------------------------------------------------------

int64_t ObjectStore::file_time(const std::string& stored) {
    std::string path = resources_.locate_loose(stored);
    // With no loose file, as for an archive entry or a missing time, the result is 0. A loaded
    // archive object therefore always matches its stored time and is never reread.
    if (path.empty()) return 0;
    return fs::modification_time_100ns(path).value_or(0);
}

std::optional<ObjectImage> ObjectStore::read_image(const std::string& stored) {
    FilePtr f = resources_.ffopen(stored, "rb");
    uint32_t size = resources_.size(stored);
    std::string bytes(size, '\0');
    // A short read gives nullopt with no reason logged; `load` then reports and retries.
    if (size > 0 && std::fread(bytes.data(), 1, size, f.get()) != size) return std::nullopt;
    std::string why;
    auto image = parse_object(bytes, &why);
    if (!image) diag_.debug_log("TavrinObj : " + stored + " : " + why);
    return image;
}

void ObjectStore::place(ScriptObject& object) {
    // The old range is dropped first, so `by_base_` never holds two entries for one object.
    if (object.base != 0) by_base_.erase(object.base);
    object.base = next_base_;
    // A gap after each object keeps an address just past its code out of every object.
    uint64_t next = static_cast<uint64_t>(next_base_) + object.code_size + 16;
    // Past 0xF0000000 the bases wrap back to 0x10.
    next_base_ = next > 0xF0000000u ? 0x10 : static_cast<uint32_t>(next);
    by_base_[object.base] = &object;
}

void ObjectStore::remount_scripts(bool with_update) {
    resources_.mount("scenario");
    // The numbered folders are mounted from 9 down to 1, after the unnumbered one.
    for (int i = 9; i >= 1; --i) resources_.mount("scenario" + std::to_string(i));
    if (!with_update) return;
    resources_.mount("update");
    for (int i = 9; i >= 1; --i) resources_.mount("update" + std::to_string(i));
}

ScriptObject& ObjectStore::load(std::string_view requested) {
    std::string stored = stored_object_name(requested);
    if (stored.size() > kMaxObjectNameLength) {
        diag_.error_box(msg::kObjNameTooLong, stored.c_str(), static_cast<int>(kMaxObjectNameLength));
        // The over-long name is cut to the limit and loading goes on with it.
        stored.resize(kMaxObjectNameLength);
    }

    for (;;) {
        ScriptObject* existing = find_loaded(stored);
        int64_t time = 0;
        if (existing) {
            time = file_time(stored);
            // The file is unchanged, so the loaded code is returned without reading it again.
            if (time == existing->file_time) return *existing;
        }
        if (!resources_.exists(stored)) {
            // A missing object gets one remount of the scenario folders before the check below.
            remount_scripts(false);
        }
        std::optional<ObjectImage> image;
        if (resources_.exists(stored)) {
            time = file_time(stored);
            image = read_image(stored);
        }
        if (!image) {
            diag_.error_box(msg::kObjLoadFailed, std::string(requested).c_str()); // Cancel ends the program
            // Retry tries the whole lookup again, including the remount.
            continue;
        }

        ScriptObject* object = existing;
        // An existing object is refilled in place, so references to it stay valid. A new one goes
        // to the front to keep the newest-first order.
        if (!object) {
            newest_first_.insert(newest_first_.begin(), std::make_unique<ScriptObject>());
            object = newest_first_.front().get();
        }
        object->name = stored;
        object->file_time = time;
        object->name_hash = crc32(stored);
        object->entry = image->entry;
        object->line_marks = image->line_marks;
        object->functions = std::move(image->functions);
        object->code = std::move(image->code);
        object->code_size = image->code_size;
        object->fast.reset(); // made again from the new code when it runs
        // This comes after code_size is set, because `place` sizes the range from it.
        place(*object);

        // The read-mark bitmap: kept when the count is unchanged, made anew otherwise.
        readmark_attach(read_marks(), stored, object->line_marks);
        return *object;
    }
}

ScriptObject* ObjectStore::find_loaded(std::string_view stored_name) {
    // A linear, case-insensitive scan; the newest match wins.
    for (auto& o : newest_first_)
        if (object_names_equal(o->name, stored_name)) return o.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Lookup
// ---------------------------------------------------------------------------------------------

const ScriptObject* ObjectStore::object_of(uint32_t address) const {
    // upper_bound finds the first base above the address, and the step back gives the greatest
    // base at or below it. Example: bases 0x10 (100 bytes) and 0x84, address 0x80: 0x80 - 0x10 =
    // 112 is not below 100, so the address lies in the gap and the result is null.
    auto it = by_base_.upper_bound(address);
    if (it == by_base_.begin()) return nullptr;
    --it;
    return it->second->contains(address) ? it->second : nullptr;
}

std::optional<uint32_t> ObjectStore::find_function(uint32_t hash, uint32_t current_address) const {
    const ScriptObject* current = object_of(current_address);
    // A hash present in several objects resolves to the caller's own object first.
    if (current)
        for (const FunctionEntry& f : current->functions)
            if (f.hash == hash) return current->address_of(f.offset);
    for (const auto& o : newest_first_)
        for (const FunctionEntry& f : o->functions)
            if (f.hash == hash) return o->address_of(f.offset);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Development mode: recompiling changed scripts
// ---------------------------------------------------------------------------------------------

bool ObjectStore::prepare(std::string_view requested) {
    std::string base = object_base_name(requested);
    std::string object_name = base + ".tvo";
    std::string source;
    for (;;) {
        // This repeats until the object exists or a loose .txt/.tvs source is found. Otherwise it
        // reports and remounts with the update folders.
        if (resources_.exists(object_name)) break;
        for (const char* ext : {".txt", ".tvs"}) {
            std::string path = resources_.locate_loose(base + ext);
            if (!path.empty()) {
                source = path;
                break;
            }
        }
        if (!source.empty()) break;
        diag_.error_box(msg::kObjMissing, base.c_str());
        remount_scripts(true);
    }

    // This is empty when the object exists only inside an archive, or not at all.
    std::string object_path = resources_.locate_loose(object_name);
    if (source.empty()) {
        // The object exists: is its source beside it, and newer?
        if (object_path.empty()) return false; // inside an archive: nothing to compare
        std::string folder = object_path.substr(0, object_path.rfind('/') + 1);
        for (const char* ext : {".txt", ".tvs"}) {
            std::string candidate = folder + std::string(sjis::file_name_part(object_path));
            // The object's extension is replaced by the source extension, in the object's own
            // folder.
            candidate = candidate.substr(0, candidate.rfind('.')) + ext;
            if (fs::is_regular_file(candidate)) {
                source = candidate;
                break;
            }
        }
        if (source.empty()) return false; // no source: the object stays as it is
        auto source_time = fs::modification_time_100ns(source);
        auto object_time = fs::modification_time_100ns(object_path);
        // Times are in 100 ns units, so the source must be more than 4 µs newer. A missing time
        // skips the compile.
        if (!source_time || !object_time || *source_time <= *object_time + 40) return false;
    }

    if (!run_compiler) {
        diag_.notice_box(msg::kCompilerMissing, compiler_name.c_str(), source.c_str());
        return false;
    }
    // The old object goes first, so a failed compile cannot leave a stale one to load.
    if (!object_path.empty()) fs::remove_file(object_path);
    int status = run_compiler(source);
    // A negative status means no compiler started; a positive one means the compile failed. Both
    // still remount and return true.
    if (status < 0) diag_.notice_box(msg::kCompilerMissing, compiler_name.c_str(), source.c_str());
    else if (status > 0) diag_.notice_box(msg::kCompileFailed, source.c_str());
    remount_scripts(true);
    return true;
}

} // namespace tavrin
