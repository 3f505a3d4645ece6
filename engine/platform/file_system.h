// Files and folders on disk. Paths on the engine side are Shift-JIS and built with "/"; a "\\" in a
// path that a script or a setting gave is taken as a separator here. Names on disk are UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_ptr.h"

namespace tavrin::fs {

// Shift-JIS engine path -> UTF-8 disk path ("\\" outside double-byte characters becomes "/").
// nullopt when the path has no UTF-8 form.
std::optional<std::string> to_disk_path(std::string_view path);

// fopen with the engine's modes ("rb", "rt", "wb", "a+t", ...); the text flag is ignored.
FilePtr open_file(std::string_view path, const char* mode);

bool is_directory(std::string_view path);
bool is_regular_file(std::string_view path);
std::optional<int64_t> file_size(std::string_view path);
// What tells one version of a regular file from another: replacing the file (a new inode) or
// writing it changes at least one field.
struct FileStamp {
    int64_t size = 0;
    int64_t time_ns = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(std::string_view path);
// Last modification time in units of 100 ns.
std::optional<int64_t> modification_time_100ns(std::string_view path);
// Sets the last modification time (units of 100 ns since 1970, as above). False on failure.
bool set_modification_time_100ns(std::string_view path, int64_t time);
// True when both paths exist and lie on different file systems (device numbers differ).
bool on_different_file_systems(std::string_view a, std::string_view b);

bool copy_file(std::string_view from, std::string_view to);
bool remove_file(std::string_view path);
bool create_directories(std::string_view path);

// The process's current folder as a Shift-JIS path ending in "/" (empty if it has no CP932 form).
std::string current_directory();
// Absolute Shift-JIS form of a path (relative paths are taken from the current folder), without
// resolving links; folders keep no trailing "/".
std::string absolute_path(std::string_view path);

struct DirEntry {
    std::string name; // Shift-JIS
    bool is_directory = false;
    bool hidden = false; // names starting with "." are hidden on this platform
};
struct DirListing {
    bool ok = false;
    std::vector<DirEntry> entries;
    std::vector<std::string> unconvertible; // UTF-8 names that have no Shift-JIS form
};
// The entries of a folder, sorted by name so that scans are deterministic.
DirListing list_directory(std::string_view path);

// Replaces the file's contents atomically: a temporary file beside it, written, fsynced and
// renamed over the target, then the folder fsynced. A crash leaves the old or the new file.
bool write_file_atomically(std::string_view path, std::string_view bytes);
std::optional<std::string> read_whole_file(std::string_view path);

// An advisory lock held until release or process end. `lock_file` is a UTF-8 path.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() { release(); }
    // True when this process now holds the lock; false when another process holds it.
    bool acquire(const std::string& lock_file);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace tavrin::fs
