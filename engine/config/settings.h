// The player's settings store: named string values in one per-user file,
// $XDG_CONFIG_HOME/tavrin/<REG_GLOBAL>/<REG_LOCAL>.ini. Numbers are stored as "%d" text and read
// back with atoi. Every write replaces the file atomically (temporary file, fsync, rename), so a
// write is already on disk when it returns; the flush flag of write() changes nothing.
//
// Each read sees the file as it is on disk now: the parsed file is kept only while the file's
// size, modification time and inode stay the same, so a read that finds it unchanged costs one
// stat and no parsing (the glyph renderer reads the anti-aliasing setting for every character).
// A damaged file never fails a read; whatever line cannot be parsed is simply absent.
// docs/settings.md describes the file format.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace tavrin {

class Settings {
  public:
    using Entry = std::pair<std::string, std::string>; // name, value (Shift-JIS bytes)

    static constexpr size_t kQueryBufferSize = 512;  // a stored value reads as at most 511 bytes
    static constexpr size_t kMaxFileSize = 4u << 20; // larger files are not settings files
    static constexpr size_t kMaxPathComponent = 200; // longer scope names are shortened with a hash

    // A store with no file: reads give their defaults, writes fail.
    Settings() = default;
    // folder: the folder that holds the file (engine path: Shift-JIS, "/" separators);
    // local_scope: REG_LOCAL, which names the file "<REG_LOCAL>.ini" (made safe as a file name).
    // remove_empty_folder: erase() also removes the folder when nothing else is left in it (the
    // <REG_GLOBAL> folder; not a folder the player named with --settings-dir).
    Settings(std::string folder, std::string_view local_scope, bool remove_empty_folder = false);

    // $XDG_CONFIG_HOME/tavrin/<REG_GLOBAL> (or ~/.config/tavrin/<REG_GLOBAL>) as an engine path;
    // empty when neither variable gives an absolute path.
    static std::string default_folder(std::string_view global_scope);
    // A scope name as one path component that cannot leave its folder: "%", "/", "\\", control
    // bytes and bytes that are not valid Shift-JIS become "%XX"; "." and ".." have their dots
    // escaped; an empty name becomes "%"; an overlong one is shortened and given a hash.
    static std::string path_component(std::string_view scope);

    const std::string& folder() const { return folder_; }
    const std::string& file_path() const { return file_path_; }

    // settings_read: `out` receives the default, then the stored value if there is one, both cut
    // to capacity - 1 bytes. Result 0 when the value was found, -1 otherwise.
    int read(std::string_view name, std::string_view default_text, std::string& out, size_t capacity) const;
    // settings_write: sets the value, creating the folders and the file as needed. 0 or -1.
    int write(std::string_view name, std::string_view text, bool flush = false);
    // settings_read_int / settings_write_int: "%d" text and atoi.
    int read_int(std::string_view name, int default_value) const;
    int write_int(std::string_view name, int value);
    // settings_delete: removes the file, then the folder when asked and empty. 0 when no file is
    // left, -1 when it could not be removed.
    int erase();

    // The file format, exposed for tests and tools.
    static std::vector<Entry> parse(std::string_view file);
    static std::string serialize(const std::vector<Entry>& entries);

  private:
    // The entries of the file as it is now (none without a file).
    const std::vector<Entry>& load() const;

    std::string folder_;
    std::string file_path_;
    bool remove_empty_folder_ = false;
    // The file as last parsed, and its stamp then.
    mutable std::optional<fs::FileStamp> parsed_stamp_;
    mutable std::vector<Entry> parsed_;
};

} // namespace tavrin
