// The files that outlive every play-through: the system data file ("#" variables, seen names)
// and the read-mark file.
#include <algorithm>

#include "engine.h"
#include "platform/file_system.h"
#include "save/object_pool.h"
#include "save/read_mark_file.h"
#include "save/saves.h"
#include "tavrin_messages.h"

namespace tavrin {

namespace {
// A damaged file is kept beside the new one under this suffix before anything overwrites it, so
// what the player had is not lost to the next write.
constexpr char kDamagedSuffix[] = ".damaged";
} // namespace

void Saves::load_system_data() {
    ScriptEngine& vm = engine_.script;
    std::string path = save_path(kSystemDataFile);
    std::optional<std::string> bytes = fs::read_whole_file(path);
    SystemData data;
    SystemDataStatus status = bytes ? decode_system_data(*bytes, data) : SystemDataStatus::Missing;
    if (status == SystemDataStatus::Damaged) {
        engine_.diag.debug_log(msg::kSystemDataDamaged);
        fs::copy_file(path, path + kDamagedSuffix);
    }
    seen_ = data.seen;
    PoolReader pool(data.pool);
    rebuild_var_table(vm.persistent, data.records, kScopePersistent, pool, vm.heap, 1024);
}

bool Saves::save_system_data() {
    if (loads_and_saves_disabled() || !persistent_loaded_) return true;
    ScriptEngine& vm = engine_.script;
    bool any_seen = std::any_of(seen_.begin(), seen_.end(), [](uint32_t e) { return e != 0; });
    // Seen names are kept even while no "#" variable exists.
    if (vm.persistent.size() == 0 && !any_seen) return true;
    SystemData data;
    data.seen = seen_;
    data.records = vm.persistent.records();
    PoolWriter pool(vm.heap);
    pool.add_all(data.records);
    data.pool = pool.take();
    return write_file(save_path(kSystemDataFile), encode_system_data(data));
}

void Saves::load_read_marks() {
    std::string path = save_path(kReadMarkFile);
    std::optional<std::string> bytes = fs::read_whole_file(path);
    if (!bytes) return;
    if (!decode_read_marks(*bytes, engine_.script.objects.read_marks())) fs::copy_file(path, path + kDamagedSuffix);
}

bool Saves::save_read_marks() {
    if (loads_and_saves_disabled() || !persistent_loaded_) return true;
    const ReadMarkList& list = engine_.script.objects.read_marks();
    if (list.empty()) return true;
    return write_file(save_path(kReadMarkFile), encode_read_marks(list));
}

} // namespace tavrin
