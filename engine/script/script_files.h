// Text files that scripts read and write (file_open, file_create, file_read, file_puts).
// Handles are small numbers; 0 is never a handle. Files created by scripts are flushed and
// closed at every exit (there is no close call).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_ptr.h"

namespace tavrin {

class Resources;

class ScriptFiles {
public:
    // root: the game folder that created files are written in ("" = the current folder).
    explicit ScriptFiles(std::string root = {}) : root_(std::move(root)) {}

    // Opens a text file for reading through the resource layer; 0 when it cannot be opened.
    int open_read(Resources& resources, std::string_view name);
    // Creates (truncates) a text file in the game folder; 0 when it cannot be created.
    int create(std::string_view name);
    // The next comma-separated field, reading further lines as needed; comments after ";" or "//"
    // are dropped and fields are trimmed of blanks and control characters. nullopt: no such handle.
    std::optional<std::string> read_field(int handle);
    // Writes the text and a line break; false when there is no such handle.
    bool puts(int handle, std::string_view text);
    void close_all();

    // A name that stays inside the game folder: relative, without ".." parts.
    static bool stays_inside(std::string_view name);

private:
    struct OpenFile {
        FilePtr file;
        bool writing = false;
        std::string line;  // unread rest of the current line
        bool line_open = false;
    };
    int add(FilePtr file, bool writing);

    std::string root_;
    std::map<int, OpenFile> files_;
    int next_handle_ = 1;
};

} // namespace tavrin
