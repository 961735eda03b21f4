// Native open-file and save-file dialogs. The window asks a desktop helper
// program (zenity, else kdialog) with a fixed argument list and no shell;
// tests use a stand-in that never opens a window.
#pragma once

#include <memory>
#include <string>

namespace tessara {

struct DialogResult {
    enum class Kind { Chosen, Cancelled, Unavailable };
    Kind kind = Kind::Cancelled;
    std::string path;     // Chosen: the path as the system gave it (bytes)
    std::string message;  // Unavailable: why, for the status line
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual DialogResult open_file() = 0;
    virtual DialogResult save_file() = 0;
};

std::unique_ptr<FileDialogs> make_native_dialogs();

}  // namespace tessara
