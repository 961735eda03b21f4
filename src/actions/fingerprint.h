// The Fingerprint tool's action and `tess fingerprint`: SHA-256 of a typed text,
// a file or a stream, files read in chunks through the file layer.
#pragma once

#include <string>
#include <string_view>

#include "base/action.h"
#include "crypto/fingerprint.h"
#include "platform/files.h"

namespace tessara {

// A regular file's fingerprint, read in chunks: "Failed to read 'PATH': ...".
// With Readable::FileOrPipe a pipe named by path (/dev/stdin, <(...)) as well.
// The progress, when given, hears of every chunk of a regular file and can
// stop the read: a cancelled error then says how far it got.
Result<std::string> fingerprint_file(const std::string& path, Readable readable = Readable::RegularFile,
                                     const Progress& progress = {});
// An open stream's (standard input), to its end.
Result<std::string> fingerprint_stream(int fd);

// The Fingerprint tool's action: "Input required"; then, when the trimmed
// input names an existing regular file, that file's fingerprint (a file that
// cannot be read is an error), otherwise the fingerprint of the input as typed.
// Its status says which of the two was hashed.
inline constexpr char kFingerprintOfFile[] = "SHA-256 of the file";
inline constexpr char kFingerprintOfText[] = "SHA-256 of the text (no file by that name)";
ActionResult fingerprint_input(std::string_view input, const Progress& progress = {});

}  // namespace tessara
