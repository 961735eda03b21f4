// The fonts installed on the system, as fontconfig knows them: which file
// draws a character the window's own fonts lack, and that file's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/secure.h"

namespace tessara {

struct SystemFace {
    std::string path;
    int index = 0;        // the face within a collection (.ttc)
    bool colour = false;  // colour bitmaps, such as emoji fonts carry
};

// The best installed face that has the character, monospaced ones first
// when asked; none when no installed font has it.
std::optional<SystemFace> system_face_for(char32_t c, bool monospace);

// The whole font file, read now; the caller keeps it only as long as it
// needs it (an installed font can be tens of MiB). Empty when it cannot be
// read.
SecretString read_system_font(const std::string& path);

}  // namespace tessara
