// Secure wipe: a file overwritten three times (zeros, ones, random bytes),
// synced, cut to nothing and deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/action.h"
#include "base/result.h"

namespace tessara {

inline constexpr unsigned kWipePasses = 3;
inline constexpr std::size_t kWipeChunk = 65536;

// Told after each write how many of all the bytes to write (three times the
// size) have been written; may be empty. Answering false stops the wipe
// between two writes: the file is closed and left where it is, and the
// cancelled error says how far the passes got.
using WipeProgress = Progress;

// The steps and their texts: "Cannot access 'PATH': ...", "'PATH' is not a
// regular file", "Cannot open 'PATH' for writing: ...", "Seek failed: ...",
// "Write failed: ...", "Failed to sync 'PATH': ...", "Failed to truncate
// 'PATH': ...", "Failed to delete 'PATH': ...". An empty file is deleted
// without being opened. A failure after the open leaves the file as it is
// then, closed, not deleted.
//
// Only the file named is touched: a symbolic link ("'PATH' is a symbolic
// link; wipe the file it points to by its own name"), a file with other hard
// links ("'PATH' has N hard links; ..."), a file its folder would not let go
// of ("Cannot delete 'PATH' from its folder: ...") and a file swapped for
// another while it was checked are refused before anything is written.
Status wipe_file(const std::string& path, const WipeProgress& progress = {});

// The Secure Wipe tool's action: "Wiped 'PATH' (3 passes + delete)".
ActionResult wipe_file_text(const std::string& path, const WipeProgress& progress = {});

}  // namespace tessara
