/*
 * Keeps the ordered mount list and answers every request for a data file by its bare name. mount()
 * either reads an archive's index or scans a folder tree into a per-mount hash table of loose
 * files, and lookup() walks the mounts in order; open, open_handle, size, locate and locate_loose
 * are each one mode of that single walk. Every public entry point takes the recursive lock, so
 * nested calls such as exists() into locate() or ffopen() into open() take it again without
 * blocking. The HDD cache part copies archives into a folder on another file system and makes it
 * the base folder, so mounting finds the copies first.
 */
#include "resource/resources.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/crc32.h"
#include "common/folded_hash.h"
#include "common/hash64.h"
#include "common/sjis.h"
#include "diag/diag.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "resource/scan_rules.h"
#include "tavrin_messages.h"

// Index
// [SECTION] Mounting
// [SECTION] Folder scan
// [SECTION] Lookup
// [SECTION] HDD cache

namespace tavrin {

namespace {

constexpr char kScanProgressCaption[] = "BOOTING TAVRIN...";
constexpr int kMaxFolderDepth = 64; // guards against link cycles in a mounted tree

// Sound names (.ogg or .wav, any case) get the base-folder fallback in lookup() and are the only
// names a sound-only folder answers for in size mode.
bool is_sound_name(std::string_view file_name) {
    std::string_view ext = sjis::extension(file_name);
    return sjis::iequals_ascii(ext, ".ogg") || sjis::iequals_ascii(ext, ".wav");
}

// Searches by whole Shift-JIS characters, so a trail byte equal to a backslash is not taken for
// one.
bool has_backslash(std::string_view name) { return sjis::find_char(name, '\\') != std::string_view::npos; }

// The sound fallback opens base folder + requested name: the name must stay inside that folder.
bool is_contained_relative_path(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    // Steps by whole Shift-JIS characters, and the position one past the end acts as a final
    // separator before the step of 1 ends the loop. "se/../x.ogg" is refused at its ".." segment,
    // while "se/..x.ogg" passes because that segment is "..x.ogg".
    for (size_t i = 0; i <= name.size(); i += (i < name.size() ? sjis::char_length(name, i) : 1)) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") return false;
            start = i + 1;
        }
    }
    return true;
}

// An empty path stays empty, so an empty root or base folder keeps meaning "none" and resolve()
// then gives names relative to the current folder.
std::string with_slash(std::string path) {
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path;
}

} // namespace

Resources::Resources(Diag& diag, Platform& platform, std::string root)
    : diag_(diag), platform_(platform), root_(with_slash(std::move(root))) {}

std::string Resources::resolve(std::string_view relative) const {
    // Names starting with "/" are used as given; all others are appended to the root, which ends
    // in a separator or is empty.
    if (!relative.empty() && relative[0] == '/') return std::string(relative);
    return root_ + std::string(relative);
}

void Resources::set_base_folder(std::string folder) {
    std::lock_guard guard(lock_);
    base_folder_ = with_slash(std::move(folder));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Mounting
// ---------------------------------------------------------------------------------------------

ResourceMount* Resources::find_mount(std::string_view name) {
    // Compares ASCII case-insensitively; the caller must already hold the lock.
    for (auto& m : mounts_)
        if (sjis::iequals_ascii(m->mount_name, name)) return m.get();
    return nullptr;
}

int Resources::mount(std::string_view name, bool sound_only) {
    std::lock_guard guard(lock_);
    ResourceMount* existing = find_mount(name);
    // An already mounted archive with 32-bit hashes and a non-empty index is kept as it is and
    // reported as 1; folders and 64-bit archives are read again.
    if (existing && existing->kind == MountKind::Archive32 && !existing->archive.index32.empty()) return 1;

    std::unique_ptr<ResourceMount> fresh;
    ResourceMount* m = existing;
    if (m) {
        // Re-mounting refreshes the tables in place and keeps the mount's position.
        m->archive = ArchiveIndex{};
        m->loose_files.clear();
        m->loose_index.clear();
    } else {
        fresh = std::make_unique<ResourceMount>();
        fresh->sound_only = sound_only;
        m = fresh.get();
    }

    int result = mount_into(*m, name);
    // On failure a mount that already existed is dropped from the list, so a name that no longer
    // exists stops answering; a fresh mount is simply discarded.
    if (result < 0) {
        if (existing) {
            for (auto it = mounts_.begin(); it != mounts_.end(); ++it)
                if (it->get() == existing) {
                    mounts_.erase(it);
                    break;
                }
        }
        return -1;
    }
    // New mounts go to the end, so mounts made earlier keep priority in lookups.
    if (fresh) mounts_.push_back(std::move(fresh));
    return result;
}

int Resources::mount_into(ResourceMount& m, std::string_view name) {
    std::string arc_name = std::string(name) + ".arc";
    std::vector<std::string> archive_paths;
    // The base folder (the HDD cache when active) is tried before the root, so a cached copy of
    // name.arc wins over the original.
    if (!base_folder_.empty()) archive_paths.push_back(base_folder_ + arc_name);
    archive_paths.push_back(resolve(arc_name));

    for (const std::string& path : archive_paths) {
        FilePtr file = fs::open_file(path, "rb");
        // A folder that happens to be called name.arc is passed over.
        if (!file || fs::is_directory(path)) continue;
        std::optional<ArchiveIndex> parsed = parse_archive(file.get());
        if (!parsed) {
            // A damaged archive cannot be trusted for anything: report and end.
            diag_.error_box(msg::kDamagedArchive, std::string(name).c_str());
            diag_.cancel_exit();
        }
        // Reached only with a parsed index, since a damaged archive ends the process after its
        // report.
        m.archive = std::move(*parsed);
        m.kind = m.archive.kind;
        m.container_path = path;
        m.mount_name = std::string(name);
        // The archive's kind is returned as its number, which callers read as 1 for 32-bit and 2
        // for 64-bit hashes.
        return static_cast<int>(m.kind);
    }

    // Reached only when no archive opened; the same two places are tried for a folder of that
    // name.
    std::vector<std::string> folders;
    if (!base_folder_.empty()) folders.push_back(base_folder_ + std::string(name));
    folders.push_back(resolve(name));
    for (const std::string& folder : folders) {
        if (!fs::is_directory(folder)) continue;
        m.kind = MountKind::Folder;
        // Made absolute, so the folder paths stored with each loose file do not depend on the
        // current folder.
        m.container_path = with_slash(fs::absolute_path(folder));
        m.mount_name = std::string(name);
        scan_folder(m, m.container_path, std::string(), 0);
        // An empty tree counts as nothing mounted, and mount() then drops or discards the mount.
        if (m.loose_files.empty()) return -1;
        return 0;
    }
    return -1;
}

void Resources::unmount(std::string_view name) {
    std::lock_guard guard(lock_);
    // Removes only the first mount whose name matches; an unknown name does nothing.
    for (auto it = mounts_.begin(); it != mounts_.end(); ++it)
        if (sjis::iequals_ascii((*it)->mount_name, name)) {
            mounts_.erase(it);
            return;
        }
}

std::vector<std::string> Resources::mount_names() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (const auto& m : mounts_) names.push_back(m->mount_name);
    return names;
}

size_t Resources::loose_file_count(std::string_view mount_name) const {
    std::lock_guard guard(lock_);
    for (const auto& m : mounts_)
        if (sjis::iequals_ascii(m->mount_name, mount_name)) return m->loose_files.size();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Folder scan
// ---------------------------------------------------------------------------------------------

void Resources::scan_folder(ResourceMount& m, const std::string& folder, const std::string& relative, int depth) {
    // An unreadable folder is skipped without a report; names without a Shift-JIS form are only
    // logged and so can never be looked up.
    fs::DirListing listing = fs::list_directory(folder);
    if (!listing.ok) return;
    for (const std::string& utf8 : listing.unconvertible)
        diag_.debug_log("resource scan: skipped a name with no Shift-JIS form: " + folder + utf8);

    // One shared string per folder: every entry registered from this folder points to it instead
    // of holding its own copy.
    auto folder_string = std::make_shared<const std::string>(folder);
    std::string prefix = bracket_prefix(relative);
    // The top folder's entries measure the scan's progress (the "NAMECACHE" window).
    const int64_t top_entries = depth == 0 ? static_cast<int64_t>(listing.entries.size()) : 0;
    int64_t top_done = 0;
    for (const fs::DirEntry& e : listing.entries) {
        // Progress is reported before each top entry, so with 4 top entries it shows 0 to 3 of 4,
        // and the call after the loop shows 4 of 4.
        if (depth == 0) platform_.show_progress(kScanProgressCaption, top_done++, top_entries);
        if (e.hidden) continue;
        if (e.is_directory) {
            if (is_skipped_subfolder(e.name)) continue;
            // With a limit of 64, folders at depth 63 are still scanned but their subfolders are
            // skipped.
            if (depth + 1 >= kMaxFolderDepth) {
                diag_.debug_log("resource scan: folder nesting too deep, skipped: " + folder + e.name);
                continue;
            }
            // The relative path grows by one folder per level, so every bracketed folder on the
            // way contributes to the key prefix.
            scan_folder(m, folder + e.name + "/", relative + e.name + "/", depth + 1);
        } else {
            register_file(m, folder_string, prefix, e.name);
        }
    }
    if (depth == 0) platform_.show_progress(kScanProgressCaption, top_entries, top_entries);
}

void Resources::register_file(ResourceMount& m, const std::shared_ptr<const std::string>& folder,
                              const std::string& prefix, const std::string& file_name) {
    if (is_excluded_resource_file(file_name)) return;
    // The bracket prefix is part of the hashed key, so files of one name under different bracketed
    // folders get different keys.
    uint64_t hash = name_hash64(resource_key(prefix, file_name));

    // Taken before push_back, so it is the index the new entry will receive.
    size_t position = m.loose_files.size();
    // operator[] creates an empty chain for an unseen hash, which the branch below recognises by
    // its first index.
    LooseFileChain& chain = m.loose_index[hash];
    if (chain.first == kNoLooseFile) {
        chain.first = position;
    } else {
        // A clash is reported once for each earlier entry of the hash, unless the new file is a
        // .txt; either way the new file is appended to the chain, so lookups still try the earlier
        // copies first.
        if (!sjis::iequals_ascii(sjis::extension(file_name), ".txt"))
            for (size_t i = chain.first; i != kNoLooseFile; i = m.loose_files[i].next_same_hash)
                diag_.error_box(msg::kDuplicateFile, file_name.c_str(), m.loose_files[i].folder->c_str(),
                                folder->c_str());
        m.loose_files[chain.last].next_same_hash = position;
    }
    chain.last = position;
    m.loose_files.push_back(LooseFileEntry{hash, file_name, folder});

    // Events are pumped after every file so they are handled during a long scan; a quit request
    // ends the process with the code pump_events supplies.
    int quit_code = 0;
    if (!platform_.pump_events(quit_code)) platform_.exit_process(quit_code);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Lookup
// ---------------------------------------------------------------------------------------------

// One walk over the mounts; what to do on a hit is the caller's.
struct Resources::Found {
    const ResourceMount* mount = nullptr;
    std::string path;     // archive path, or full loose-file path
    uint32_t offset = 0;  // archives
    uint32_t size = 0;    // archives
    FilePtr file;         // opened when asked for
};

std::optional<Resources::Found> Resources::lookup(std::string_view name, LookupMode mode, const char* open_mode) {
    // Only the file-name part is hashed for mounts; the full requested name is still used by the
    // sound fallback.
    std::string_view file_name = sjis::file_name_part(name);
    bool sound = is_sound_name(file_name);
    // Names with a backslash find nothing in any mode but Handle.
    if (mode != LookupMode::Handle && has_backslash(name)) return std::nullopt;

    std::optional<uint32_t> hash32;
    std::optional<uint64_t> hash64;
    // Each hash is computed at most once and only when a mount that needs it is reached: if only
    // folders are mounted, the CRC-32 is never computed.
    auto h32 = [&] { return hash32 ? *hash32 : *(hash32 = folded_crc32(file_name)); };
    auto h64 = [&] { return hash64 ? *hash64 : *(hash64 = folded_hash64(file_name)); };

    for (const auto& mp : mounts_) {
        const ResourceMount& m = *mp;
        if (m.kind == MountKind::Folder) {
            if (mode == LookupMode::Size && m.sound_only && !sound) continue;
            auto chain = m.loose_index.find(h64());
            if (chain == m.loose_index.end()) continue;
            // Entries of one hash in registration order: the first registered copy that opens wins.
            for (size_t i = chain->second.first; i != kNoLooseFile; i = m.loose_files[i].next_same_hash) {
                const LooseFileEntry& e = m.loose_files[i];
                std::string path = *e.folder + e.file_name;
                // Each candidate is opened even for size and locate, so a listed file that has
                // since vanished is skipped; the stream is released below for modes that do not
                // return it.
                Found found{&m, path, 0, 0, fs::open_file(path, open_mode)};
                if (!found.file) continue;
                if (mode != LookupMode::Open && mode != LookupMode::Handle) found.file.reset();
                return found;
            }
            continue;
        }
        // Handle mode never answers from archives: only loose files and the sound fallback.
        if (mode == LookupMode::Handle) continue;
        const ArcIndexEntry32* e32 = nullptr;
        const ArcIndexEntry64* e64 = nullptr;
        if (m.kind == MountKind::Archive64) e64 = find_in_index64(m.archive, h64());
        else e32 = find_in_index32(m.archive, h32());
        if (!e32 && !e64) continue;
        Found found{&m, m.container_path, e64 ? e64->offset : e32->offset, e64 ? e64->size : e32->size, nullptr};
        if (mode == LookupMode::Open) {
            found.file = fs::open_file(m.container_path, open_mode);
            if (!found.file) continue; // the archive vanished: go on with the next mount
            // Places the stream at the entry's first byte; offsets fit a signed long because
            // archives stay under 2 GiB, and a failed seek moves on to the next mount.
            if (std::fseek(found.file.get(), static_cast<long>(found.offset), SEEK_SET) != 0) continue;
        }
        return found;
    }

    // Tried only after every mount missed, with the whole requested name under the base folder.
    if (sound && !base_folder_.empty() && is_contained_relative_path(name)) {
        std::string path = base_folder_ + std::string(name);
        if (fs::is_regular_file(path)) {
            Found found{nullptr, path, 0, 0, nullptr};
            if (mode == LookupMode::Open || mode == LookupMode::Handle) {
                found.file = fs::open_file(path, open_mode);
                // For Open and Handle, a fallback file that exists but will not open ends the
                // search with nothing.
                if (!found.file) return std::nullopt;
            }
            return found;
        }
    }
    return std::nullopt;
}

FilePtr Resources::open(std::string_view name, const char* mode) {
    std::lock_guard guard(lock_);
    auto found = lookup(name, LookupMode::Open, mode);
    return found ? std::move(found->file) : nullptr;
}

FilePtr Resources::ffopen(std::string_view name, const char* mode) {
    for (;;) {
        // Loops until the file opens; each failure shows a Retry/Cancel report before the next
        // try.
        if (FilePtr f = open(name, mode)) return f;
        diag_.error_box(msg::kFfopenFailed, std::string(name).c_str()); // Cancel ends the process
    }
}

FilePtr Resources::open_handle(std::string_view name) {
    std::lock_guard guard(lock_);
    auto found = lookup(name, LookupMode::Handle, "rb");
    return found ? std::move(found->file) : nullptr;
}

uint32_t Resources::size(std::string_view name) {
    std::lock_guard guard(lock_);
    auto found = lookup(name, LookupMode::Size, "rb");
    if (!found) return 0;
    // Archive entries answer with their indexed size; loose files and the sound fallback (no
    // mount) ask the file system, sizes above 4 GiB are clamped to UINT32_MAX and an unknown size
    // gives 0.
    if (found->mount && found->mount->kind != MountKind::Folder) return found->size;
    auto bytes = fs::file_size(found->path);
    return bytes ? static_cast<uint32_t>(std::min<int64_t>(*bytes, UINT32_MAX)) : 0;
}

std::string Resources::locate(std::string_view name) {
    std::lock_guard guard(lock_);
    auto found = lookup(name, LookupMode::Locate, "rb");
    return found ? found->path : std::string();
}

bool Resources::exists(std::string_view name) { return !locate(name).empty(); }

std::string Resources::locate_loose(std::string_view name) {
    std::lock_guard guard(lock_);
    // Handle mode opens the file to confirm it; the stream is closed when found goes out of scope
    // and only the path is returned.
    auto found = lookup(name, LookupMode::Handle, "rb");
    return found ? found->path : std::string();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] HDD cache
// ---------------------------------------------------------------------------------------------
// In development mode a game folder on slow media (a network share, an optical disc) may name a
// cache folder on another file system in "fastread.inf". Archives are then copied there and read
// from the copy, which is refreshed whenever the original is newer.

std::string Resources::parse_fastread(std::string_view content) {
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        // npos is the largest size_t, so min picks whichever marker comes first, or npos when
        // neither occurs: "cache ; a // b" is cut to "cache ".
        size_t cut = std::min(sjis::find_char(line, ';'), line.find("//"));
        if (cut != std::string_view::npos) line = line.substr(0, cut);
        while (!line.empty() && static_cast<uint8_t>(line.front()) <= 32) line.remove_prefix(1);
        while (!line.empty() && static_cast<uint8_t>(line.back()) <= 32) line.remove_suffix(1);
        // Bytes up to 32 (spaces, tabs, carriage returns) are trimmed from both ends, and the
        // first line left non-empty is the answer: "\r\n  // note\r\n  cache\r\n" gives "cache",
        // and later lines are ignored.
        if (!line.empty()) return std::string(line);
    }
    return {};
}

bool Resources::setup_hdd_cache() {
    std::lock_guard guard(lock_);
    // Cleared first, so every early false leaves the cache inactive.
    hdd_cache_folder_.clear();
    std::optional<std::string> content = fs::read_whole_file(resolve("fastread.inf"));
    // fastread.txt is read only when fastread.inf cannot be.
    if (!content) content = fs::read_whole_file(resolve("fastread.txt"));
    if (!content) return false;
    std::string folder = parse_fastread(*content);
    if (folder.empty()) return false;
    // A relative cache folder is taken from the root, then made absolute and given a trailing
    // slash.
    folder = with_slash(fs::absolute_path(folder[0] == '/' ? folder : resolve(folder)));
    if (!fs::is_directory(folder)) fs::create_directories(folder);
    // An empty root means the process's current folder.
    std::string game_folder = root_.empty() ? fs::current_directory() : root_;
    // A cache on the same file system as the game gains nothing.
    if (!fs::on_different_file_systems(folder, game_folder)) return false;
    hdd_cache_folder_ = folder;
    // Also becomes the base folder, so mount_into() tries the cached copies before the originals.
    base_folder_ = folder;
    return true;
}

void Resources::refresh_hdd_cache(std::string_view name) {
    std::lock_guard guard(lock_);
    if (hdd_cache_folder_.empty()) return;
    std::string arc_name = std::string(name) + ".arc";
    std::string source = resolve(arc_name);
    std::string cached = hdd_cache_folder_ + arc_name;
    std::string name_text(name);
    // Each message is a format with one %s filled with the mount name; snprintf truncates the text
    // to 1023 bytes.
    auto inform = [&](const char* format) {
        char text[1024];
        std::snprintf(text, sizeof text, format, name_text.c_str());
        diag_.ask(diag_.caption(), text, BoxButtons::Ok, BoxIcon::Information);
    };

    // Removing the copy first makes the steps below create a fresh one whenever the original
    // opens.
    if (discard_hdd_cache_) fs::remove_file(cached);

    bool source_opens = false;
    // Up to 20 tries with 5 ms pauses between them, so at most 19 pauses, about 95 ms in all.
    for (int attempt = 0; attempt < 20 && !source_opens; ++attempt) {
        if (fs::open_file(source, "rb")) source_opens = true;
        else if (attempt + 1 < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // With neither the original nor a copy, the first failed try returns at once without
        // waiting.
        if (!source_opens && !fs::is_regular_file(cached)) return; // neither: nothing to do
    }
    bool have_cached = fs::is_regular_file(cached);
    // The original is gone but a copy remains: the copy is removed so a stale archive is not
    // mounted.
    if (!source_opens) {
        if (have_cached) {
            inform(msg::kCacheOriginalGone);
            fs::remove_file(cached);
        }
        return;
    }
    if (!have_cached) {
        inform(msg::kCacheCreated);
        fs::copy_file(source, cached);
        return;
    }
    auto source_time = fs::modification_time_100ns(source);
    auto cached_time = fs::modification_time_100ns(cached);
    // Times are in 100 ns units, so 2500 is 0.25 ms: only an original newer than its copy by more
    // than that is copied again, and a copy that is as new, newer, or of unknown time is kept.
    if (source_time && cached_time && *source_time - *cached_time > 2500) {
        inform(msg::kCacheUpdated);
        fs::copy_file(source, cached);
    }
}

} // namespace tavrin
