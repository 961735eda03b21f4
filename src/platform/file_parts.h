// What the file layer's parts share: names cut from paths, opens retried
// after signals, sizes as people say them. Not for use outside platform/files*.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tessara::file_parts {

// "1 MiB", "64 KiB", "100 bytes": bounds as people say them.
std::string size_text(std::size_t bytes);

int open_retrying(const char* path, int flags, mode_t mode = 0);

// The folder part of a path ("." for a bare name) and the name in it.
std::string parent_of(const std::string& path);
std::string name_of(const std::string& path);

}  // namespace tessara::file_parts
