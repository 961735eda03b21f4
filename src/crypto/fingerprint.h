// SHA-256 fingerprints of texts and files, as colon-separated hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "action.h"
#include "platform/files.h"
#include "result.h"

namespace tessara {

// "SHA-256: " and the 32 digest bytes as lower-case hex pairs joined by ":";
// a digest that fails is "SHA-256 failed: ...", never a fingerprint.
Result<std::string> fingerprint_text(std::span<const std::uint8_t> bytes);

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
