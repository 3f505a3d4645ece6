// The mount list: every data file the engine reads is asked for by a bare file name and found
// through an ordered list of mounts. A mount is an archive or a folder tree whose files were
// scanned into a name table. The first mount that holds a name wins, so earlier mounts override
// later ones.
//
// Folder trees share one flat name space per mount: a file's lookup key is its file name, prefixed
// by the text of every "[bracketed]" folder on its path (sound/[ai]/0001.ogg is found as
// ai0001.ogg). Keys are case folded and hashed with the 64-bit name hash.
//
// One lock guards the list: the stream thread opens files while scripts mount.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/file_ptr.h"
#include "resource/archive.h"

namespace tavrin {

class Diag;
class Platform;

inline constexpr size_t kNoLooseFile = static_cast<size_t>(-1);

struct LooseFileEntry {
    uint64_t hash = 0;
    std::string file_name;                     // as found on disk (Shift-JIS)
    std::shared_ptr<const std::string> folder; // full path of the folder holding it, ending in "/"
    size_t next_same_hash = kNoLooseFile;      // the next entry registered with this hash
};

// The entries of one hash, in registration order: a chain through next_same_hash.
struct LooseFileChain {
    size_t first = kNoLooseFile;
    size_t last = kNoLooseFile;
};

struct ResourceMount {
    std::string container_path; // the archive as opened, or the folder path ending in "/"
    std::string mount_name;      // as given to mount(); compared case-insensitively
    ArchiveIndex archive;        // header copy and index (archives)
    std::vector<LooseFileEntry> loose_files; // folders, in registration order
    std::unordered_map<uint64_t, LooseFileChain> loose_index; // hash -> its entries in loose_files
    bool sound_only = false;     // stream and voice mounts; see size()
    MountKind kind = MountKind::Folder;
};

class Resources {
public:
    // root: the folder that relative names are taken from (the game folder), ending in "/";
    // empty means the process's current folder.
    Resources(Diag& diag, Platform& platform, std::string root = {});

    // Returns -1 nothing mounted, 0 folder, 1 archive with 32-bit hashes, 2 with 64-bit hashes.
    // A damaged archive ends the process after its report.
    int mount(std::string_view name, bool sound_only = false);
    void unmount(std::string_view name);

    // A stream positioned at the resource's first byte, or null. Nothing stops a reader at the end
    // of an archive entry: take the length from size().
    FilePtr open(std::string_view name, const char* mode = "rb");
    // Like open(), but reports with Retry/Cancel until the file opens (Cancel ends the process).
    FilePtr ffopen(std::string_view name, const char* mode = "rb");
    // Loose files and the sound fallback only, opened for reading.
    FilePtr open_handle(std::string_view name);
    // Size in bytes; 0 when not found. A sound-only folder answers only for sound names.
    uint32_t size(std::string_view name);
    // The file that holds the resource (the archive, or the loose file itself); empty if not found.
    std::string locate(std::string_view name);
    // The loose file that open_handle() would open (folders and the sound fallback only); empty
    // when there is none. Archive entries have no file of their own.
    std::string locate_loose(std::string_view name);
    bool exists(std::string_view name);

    // The base folder (ends in "/"): put in front of mount names and of the sound fallback.
    void set_base_folder(std::string folder);
    const std::string& base_folder() const { return base_folder_; }
    const std::string& root() const { return root_; }

    // The mounts in search order (for the developer tools and tests).
    std::vector<std::string> mount_names() const;
    size_t loose_file_count(std::string_view mount_name) const;

    // --- HDD cache ------------------------------------------------------------------------
    // Reads "fastread.inf" (or "fastread.txt") in the root folder; when it names a cache folder on
    // another file system than the game folder, that folder becomes the base folder.
    // Returns true when the cache is active.
    bool setup_hdd_cache();
    // Before mounting `name`: brings cache/name.arc up to date with root/name.arc.
    void refresh_hdd_cache(std::string_view name);
    void set_discard_hdd_cache(bool discard) { discard_hdd_cache_ = discard; }
    const std::string& hdd_cache_folder() const { return hdd_cache_folder_; }

    // Reads the first meaningful line of a fastread file: comments after ";" or "//", blanks and
    // control characters around the text cut. Empty when there is none.
    static std::string parse_fastread(std::string_view content);

private:
    struct Found;
    enum class LookupMode { Open, Handle, Size, Locate };
    std::optional<Found> lookup(std::string_view name, LookupMode mode, const char* open_mode);
    ResourceMount* find_mount(std::string_view name);
    int mount_into(ResourceMount& m, std::string_view name);
    void scan_folder(ResourceMount& m, const std::string& folder, const std::string& relative, int depth);
    void register_file(ResourceMount& m, const std::shared_ptr<const std::string>& folder, const std::string& prefix,
                       const std::string& file_name);
    std::string resolve(std::string_view relative) const;

    Diag& diag_;
    Platform& platform_;
    std::string root_;
    std::string base_folder_;
    std::string hdd_cache_folder_;
    bool discard_hdd_cache_ = false;
    std::vector<std::unique_ptr<ResourceMount>> mounts_;
    mutable std::recursive_mutex lock_;
};

} // namespace tavrin
