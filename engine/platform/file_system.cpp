/*
 * Maps the engine's Shift-JIS paths onto the UTF-8 disk and wraps POSIX calls for files, folders,
 * times and a single-instance lock. Most functions first convert through to_disk_path and fail
 * (false, nullptr, nullopt or an empty listing) when the path has no UTF-8 form. copy_file and
 * write_file_atomically write a temporary file beside the target, fsync it and rename it over the
 * target. Folder listings convert names back to Shift-JIS and sort them.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sjis.h"
#include "platform/text_encoding.h"

namespace tavrin::fs {

std::optional<std::string> to_disk_path(std::string_view path) {
    std::string slashed(path);
    // Stepping by whole Shift-JIS characters keeps a trail byte that equals '\\' inside a
    // double-byte character from being taken as a separator.
    for (size_t i = 0; i < slashed.size(); i += sjis::char_length(slashed, i))
        if (slashed[i] == '\\') slashed[i] = '/';
    return cp932_to_utf8(slashed);
}

namespace {

bool stat_path(std::string_view path, struct stat& st) {
    auto disk = to_disk_path(path);
    return disk && ::stat(disk->c_str(), &st) == 0;
}

// "a/b.txt" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Opens with the given flags only to fsync, which is how a folder's entries are made durable.
bool fsync_path(const std::string& disk_path, int flags) {
    int fd = ::open(disk_path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

FilePtr open_file(std::string_view path, const char* mode) {
    auto disk = to_disk_path(path);
    if (!disk) return nullptr;
    // Copies the mode without 't'; "a+t" becomes "a+". At most seven characters are kept.
    char clean[8];
    size_t n = 0;
    for (const char* m = mode; *m && n + 1 < sizeof clean; ++m)
        if (*m != 't') clean[n++] = *m;
    clean[n] = '\0';
    return FilePtr(std::fopen(disk->c_str(), clean));
}

bool is_directory(std::string_view path) {
    struct stat st;
    return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(std::string_view path) {
    struct stat st;
    return stat_path(path, st) && S_ISREG(st.st_mode);
}

std::optional<int64_t> file_size(std::string_view path) {
    struct stat st;
    if (!stat_path(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

std::optional<FileStamp> file_stamp(std::string_view path) {
    struct stat st;
    if (!stat_path(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    // The time is in nanoseconds, so writes within one second still change the stamp.
    return FileStamp{static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     static_cast<uint64_t>(st.st_ino)};
}

std::optional<int64_t> modification_time_100ns(std::string_view path) {
    struct stat st;
    if (!stat_path(path, st)) return std::nullopt;
    // One second and 500,000,000 ns give 10,000,000 + 5,000,000 = 15,000,000.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 10'000'000 + st.st_mtim.tv_nsec / 100;
}

bool set_modification_time_100ns(std::string_view path, int64_t time) {
    auto disk = to_disk_path(path);
    if (!disk) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    // The inverse of modification_time_100ns: 15,000,000 gives 1 second and 500,000,000 ns.
    times[1].tv_sec = static_cast<time_t>(time / 10'000'000);
    times[1].tv_nsec = static_cast<long>(time % 10'000'000) * 100;
    return ::utimensat(AT_FDCWD, disk->c_str(), times, 0) == 0;
}

bool on_different_file_systems(std::string_view a, std::string_view b) {
    struct stat sa, sb;
    // False when either path cannot be stat'ed, not only when both lie on the same file system.
    return stat_path(a, sa) && stat_path(b, sb) && sa.st_dev != sb.st_dev;
}

bool copy_file(std::string_view from, std::string_view to) {
    FilePtr in = open_file(from, "rb");
    if (!in) return false;
    auto disk_to = to_disk_path(to);
    if (!disk_to) return false;
    // The copy goes to a ".part" file beside the target so that the rename stays on one file
    // system and the target is never left half-written.
    std::string temp = *disk_to + ".part";
    FilePtr out(std::fopen(temp.c_str(), "wb"));
    if (!out) return false;
    char buf[1 << 16];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
        if (std::fwrite(buf, 1, n, out.get()) != n) {
            ok = false;
            break;
        }
    // The data is flushed and fsynced before the rename, so the renamed file holds all of it.
    ok = ok && !std::ferror(in.get()) && std::fflush(out.get()) == 0 && ::fsync(fileno(out.get())) == 0;
    out.reset();
    // On any failure the partial copy is removed and the target keeps its old contents.
    if (!ok || std::rename(temp.c_str(), disk_to->c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool remove_file(std::string_view path) {
    auto disk = to_disk_path(path);
    return disk && std::remove(disk->c_str()) == 0;
}

bool create_directories(std::string_view path) {
    auto disk = to_disk_path(path);
    // Each prefix up to a slash is created in turn: "a/b/c" makes "a", "a/b" and "a/b/c". A
    // leading "/" gives an empty prefix, which is skipped.
    if (!disk || disk->empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos <= disk->size()) {
        size_t slash = disk->find('/', pos);
        if (slash == std::string::npos) slash = disk->size();
        partial = disk->substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
        pos = slash + 1;
    }
    struct stat st;
    // EEXIST is also returned when a file sits at a prefix, so the final stat checks that a folder
    // really exists.
    return ::stat(disk->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_directory() {
    char buf[4096];
    // Fails, with an empty result, when the path is longer than the buffer.
    if (!::getcwd(buf, sizeof buf)) return {};
    auto sjis = utf8_to_cp932(buf);
    if (!sjis) return {};
    if (sjis->empty() || sjis->back() != '/') *sjis += '/';
    return *sjis;
}

std::string absolute_path(std::string_view path) {
    std::string p(path);
    for (size_t i = 0; i < p.size(); i += sjis::char_length(p, i))
        if (p[i] == '\\') p[i] = '/';
    // "saves/" under current folder "/game/" becomes "/game/saves". ".." is not resolved, and the
    // root "/" keeps its slash. When the current folder has no Shift-JIS form, a relative path
    // stays relative.
    if (p.empty() || p[0] != '/') p = current_directory() + p;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

DirListing list_directory(std::string_view path) {
    DirListing listing;
    auto disk = to_disk_path(path);
    if (!disk) return listing;
    // An empty path lists the current folder, and base stays empty so stat paths are relative to
    // it.
    DIR* dir = ::opendir(disk->empty() ? "." : disk->c_str());
    if (!dir) return listing;
    listing.ok = true;
    std::string base = disk->empty() ? std::string() : *disk + (disk->back() == '/' ? "" : "/");
    while (dirent* e = ::readdir(dir)) {
        std::string utf8 = e->d_name;
        if (utf8 == "." || utf8 == "..") continue;
        auto name = utf8_to_cp932(utf8);
        if (!name) {
            // Names without a Shift-JIS form are reported to the caller rather than dropped.
            listing.unconvertible.push_back(utf8);
            continue;
        }
        DirEntry entry;
        entry.name = std::move(*name);
        entry.hidden = utf8[0] == '.';
        // The entry's type comes with the listing on most file systems; only links and file
        // systems that do not report types need a stat.
        if (e->d_type == DT_DIR) {
            entry.is_directory = true;
        } else if (e->d_type != DT_REG) {
            struct stat st;
            std::string full = base + utf8;
            if (::stat(full.c_str(), &st) != 0) continue; // dangling link or vanished entry
            if (S_ISDIR(st.st_mode)) entry.is_directory = true;
            else if (!S_ISREG(st.st_mode)) continue; // devices, sockets, pipes: never resources
        }
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // A fixed order by Shift-JIS bytes makes scans independent of the order readdir returns.
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return listing;
}

bool write_file_atomically(std::string_view path, std::string_view bytes) {
    auto disk = to_disk_path(path);
    if (!disk) return false;
    // The process id in the temporary name keeps two processes writing the same target from
    // sharing one temporary file.
    std::string temp = *disk + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close is evaluated first, so the descriptor is closed even when writing already failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), disk->c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; its result is ignored because the
    // replacement has already happened.
    fsync_path(folder_of(*disk), O_RDONLY | O_DIRECTORY);
    return true;
}

std::optional<std::string> read_whole_file(std::string_view path) {
    FilePtr f = open_file(path, "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[1 << 14];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
    // A read error gives nullopt rather than partial data; an empty file gives an empty string.
    if (std::ferror(f.get())) return std::nullopt;
    return data;
}

bool InstanceLock::acquire(const std::string& lock_file) {
    // Any lock held before is dropped, so calling acquire again never leaks a descriptor.
    release();
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for a lock file: behave as the only instance
    // LOCK_NB makes a held lock fail at once instead of waiting; the lock lasts as long as fd_
    // stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace tavrin::fs
