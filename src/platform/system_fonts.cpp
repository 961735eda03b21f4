/*
 * Asks fontconfig for an installed face that draws one character, then reads that face's file by
 * path. The wanted generic family and a one-character charset form a pattern that goes through the
 * configured and default substitutions. The candidates come back sorted, and they are walked until
 * one really covers the character. The face's file, collection index and colour flag are returned.
 * The file's bytes are read in a separate call, under a size cap.
 */
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/files.h"

namespace tessara {

namespace {

// Deleter that passes the pointer to the fontconfig destroy function given as the template
// argument, so each object created below is freed on every early return.
template <class T, void (*Free)(T*)>
struct FcFree {
    void operator()(T* p) const { Free(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcFree<FcPattern, FcPatternDestroy>>;
using CharSetPtr = std::unique_ptr<FcCharSet, FcFree<FcCharSet, FcCharSetDestroy>>;
using FontSetPtr = std::unique_ptr<FcFontSet, FcFree<FcFontSet, FcFontSetDestroy>>;

// Font collections reach tens of MiB; nothing a font package installs is
// near this.
constexpr std::size_t kMaxFontFile = 256 * kMiB;

}  // namespace

std::optional<SystemFace> system_face_for(char32_t c, bool monospace) {
    if (!FcInit()) return std::nullopt;
    PatternPtr pattern(FcPatternCreate());
    CharSetPtr wanted(FcCharSetCreate());
    // If either allocation fails, or the character cannot be put into the set, the search ends
    // with no face.
    if (!pattern || !wanted || !FcCharSetAddChar(wanted.get(), FcChar32(c))) return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(monospace ? "monospace" : "sans-serif"));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // Sorted by closeness to the pattern; the first that really has the
    // character wins (the closest may only be the closest family).
    FontSetPtr fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!fonts) return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
            continue;
        // A candidate without a file path cannot be loaded, so the search moves on to the next
        // one.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        SystemFace face;
        face.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
        FcBool colour = FcFalse;
        FcPatternGetBool(font, FC_COLOR, 0, &colour);
        face.colour = colour == FcTrue;
        return face;
    }
    return std::nullopt;
}

SecretString read_system_font(const std::string& path) {
    auto read = read_regular_file(path, kMaxFontFile);
    // Any failure of read_regular_file comes back as an empty string, so callers must read empty
    // as unreadable.
    return read ? std::move(read).value() : SecretString();
}

}  // namespace tessara
