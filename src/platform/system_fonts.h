// The fonts installed on the system, as fontconfig knows them: which file
// draws a character the window's own fonts lack, and that file's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessara {

struct SystemFace {
    std::string path;
    int index = 0;        // the face within a collection (.ttc)
    bool colour = false;  // colour bitmaps, such as emoji fonts carry
};

// The best installed face that has the character, monospaced ones first
// when asked; none when no installed font has it.
std::optional<SystemFace> system_face_for(char32_t c, bool monospace);

// The whole font file, read once and kept for the life of the program (the
// font atlas reads it whenever it is built); empty when it cannot be read.
std::string_view system_font_bytes(const std::string& path);

}  // namespace tessara
