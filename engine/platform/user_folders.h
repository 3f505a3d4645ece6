// Per-user folders that the engine places files in.
#pragma once
#include <string>

namespace tavrin::fs {

// The user's documents folder as a Shift-JIS path without a trailing "/": the XDG documents
// folder ("XDG_DOCUMENTS_DIR" in user-dirs.dirs), else "$HOME/Documents". Empty when neither is
// known or the path has no Shift-JIS form.
std::string documents_folder();

} // namespace tavrin::fs
