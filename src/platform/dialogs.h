// Native open-file and save-file dialogs. The window asks a desktop helper
// program (zenity, else kdialog) with a fixed argument list and no shell, and
// goes on drawing while it is open: the dialog is started, then polled once a
// frame until it answers. One dialog at a time. Tests use a stand-in that
// never opens a window.
//
// The helper runs with a data folder of its own (XDG_DATA_HOME), made for
// that dialog and removed once it has ended: the toolkits' list of recently
// used files (recently-used.xbel) lands there, not in the user's, so the
// names of saved secrets and scanned codes outlive neither the dialog nor the
// session.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tessara {

struct DialogResult {
    enum class Kind { Chosen, Cancelled, Unavailable };
    Kind kind = Kind::Cancelled;
    std::string path;     // Chosen: the path as the system gave it (bytes)
    std::string message;  // Unavailable: why, for the status line
    // Save: the dialog itself asked before choosing an existing file (zenity
    // with --confirm-overwrite). Otherwise nobody has, and the caller must.
    bool replace_confirmed = false;
};

enum class DialogKind { Open, Save };

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Opens a dialog; false, and nothing started, while one is still open. A
    // dialog that cannot open answers Unavailable at the next poll.
    virtual bool start(DialogKind kind) = 0;
    // The answer once the dialog has closed; nothing while it is still open
    // or when none was started. Never waits.
    virtual std::optional<DialogResult> poll() = 0;
    // Whether a dialog was started and has not answered yet.
    virtual bool is_open() const = 0;
};

// Closing it closes a dialog still open.
std::unique_ptr<FileDialogs> make_native_dialogs();

}  // namespace tessara
