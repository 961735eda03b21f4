// The small file systems tests/faults/small_disks.sh provides, or nothing
// when a test runs without it (the test then skips).
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tessara::faults {

struct SmallDisks {
    std::string full;      // no space left; holds old.txt
    std::string readonly;  // mounted read-only; holds old.txt
};

inline std::optional<SmallDisks> small_disks() {
    const char* full = std::getenv("TESSARA_FULL_DIR");
    const char* readonly = std::getenv("TESSARA_READONLY_DIR");
    if (full == nullptr || readonly == nullptr) return std::nullopt;
    return SmallDisks{full, readonly};
}

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tessara::faults
