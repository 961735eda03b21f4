// Fonts: DejaVu Sans and Sans Mono in the sizes the window uses, with the
// program's colour emoji. Fonts start small and grow on demand (see the
// ranges below and font_fallback.cpp), so start-up costs an atlas of a few
// hundred glyphs.
#include <imgui_freetype.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "gui/font_parts.h"

namespace tessara {
namespace {

std::vector<BuiltFont> g_fonts;
ImFont* g_password_font = nullptr;

// What fonts hold from the start: Latin-1 for users' text, ASCII and the
// few signs the program's own texts use for the others. Everything else
// (Latin Extended, Greek, Cyrillic, symbols, U+FFFD, emoji beyond the
// first few) is added the first time a font draws it: from the embedded
// fonts where they have it, from the installed fonts otherwise. Small
// ranges keep the atlas, the lookup tables and the start-up small; the
// ranges must outlive the atlas.
const ImWchar kTextRanges[] = {
    0x0020, 0x00FF,  // Latin-1
    0x2013, 0x2014,  // dashes
    0x2018, 0x201E,  // quotation marks
    0x2022, 0x2022,  // bullet
    0x2026, 0x2026,  // ellipsis
    0x20AC, 0x20AC,  // euro sign
    0,
};

const ImWchar kFixedRanges[] = {
    0x0020, 0x007E,  // ASCII
    0x00B7, 0x00B7,  // middle dot (the footer's credit)
    0x2013, 0x2014,  // dashes
    0x2022, 0x2022,  // bullet
    0x2026, 0x2026,  // ellipsis
    0x2139, 0x2139,  // information source
    0x2190, 0x2193,  // arrows
    0x2502, 0x2502,  // box drawing bar
    0x26A0, 0x26A1,  // warning, high voltage
    0x270D, 0x270D,  // writing hand
    0x2713, 0x2717,  // check and ballot marks
    0x27A1, 0x27A1,  // black rightwards arrow
    0x2B05, 0x2B05,  // leftwards black arrow
    0,
};

// The masked field draws every character as the dot '*' is mapped to.
const ImWchar kPasswordRanges[] = {0x0020, 0x007E, 0x2022, 0x2022, 0};

const ImWchar kDigitRanges[] = {0x0020, 0x0020, 0x0030, 0x0039, 0};

// The embedded font files are read only while an atlas is built; their
// pages need not stay resident in between (they come back from the program
// file when read again).
void release_embedded_pages() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const std::pair<const unsigned char*, const unsigned char*> files[] = {
        {tessara_font_sans, tessara_font_sans_end},
        {tessara_font_sans_bold, tessara_font_sans_bold_end},
        {tessara_font_mono, tessara_font_mono_end},
        {tessara_font_mono_bold, tessara_font_mono_bold_end},
    };
    for (const auto& [begin, end] : files) {
        const auto first = (reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(page) - 1) /
                           std::uintptr_t(page) * std::uintptr_t(page);
        const auto last = reinterpret_cast<std::uintptr_t>(end) / std::uintptr_t(page) * std::uintptr_t(page);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

}  // namespace

const std::vector<BuiltFont>& built_fonts() { return g_fonts; }

std::string_view embedded_bytes(const FontSpec& spec) {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    if (spec.family == Family::Mono) {
        begin = spec.weight == Weight::Bold ? tessara_font_mono_bold : tessara_font_mono;
        end = spec.weight == Weight::Bold ? tessara_font_mono_bold_end : tessara_font_mono_end;
    } else {
        begin = spec.weight == Weight::Bold ? tessara_font_sans_bold : tessara_font_sans;
        end = spec.weight == Weight::Bold ? tessara_font_sans_bold_end : tessara_font_sans_end;
    }
    return {reinterpret_cast<const char*>(begin), std::size_t(end - begin)};
}

void build_fonts(ImFontAtlas* atlas, float scale) {
    atlas->Clear();
    g_fonts.clear();
    g_password_font = nullptr;
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    std::vector<PendingGlyph> pending;
    AddedGlyphsBuild added(atlas, scale);
    for (std::size_t index = 0; index < kFontSpecs.size(); ++index) {
        const FontSpec& spec = kFontSpecs[index];
        const std::string_view bytes = embedded_bytes(spec);
        ImFontConfig config;
        config.FontDataOwnedByAtlas = kLendFontData;
        config.OversampleH = config.OversampleV = 1;
        const float pixels = std::round(spec.size * scale * 2.0f) / 2.0f;
        const ImWchar* ranges = spec.glyphs == Glyphs::UserText ? kTextRanges
                                : spec.glyphs == Glyphs::Digits ? kDigitRanges
                                                                : kFixedRanges;
        ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), int(bytes.size()), pixels,
                                                &config, ranges);
        g_fonts.push_back({spec, f});
        if (spec.glyphs == Glyphs::Digits) continue;
        for (ImWchar c : program_emoji_codepoints()) {
            if (c >= kEagerEmojiBelow) break;
            if (const EmojiBitmap* picture = program_picture(c))
                reserve_picture(atlas, f, pixels, c, *picture, pending);
        }
        added.add_to(index, f, pixels, pending);
    }
    // The toolkit masks with the font's "*" glyph; this copy draws a dot instead.
    {
        ImFontConfig config;
        config.FontDataOwnedByAtlas = kLendFontData;
        config.OversampleH = config.OversampleV = 1;
        g_password_font = atlas->AddFontFromMemoryTTF(
            const_cast<unsigned char*>(tessara_font_mono), int(tessara_font_mono_end - tessara_font_mono),
            std::round(13 * scale * 2.0f) / 2.0f, &config, kPasswordRanges);
    }
    atlas->Build();
    g_password_font->AddRemapChar('*', 0x2022);

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const PendingGlyph& p : pending) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect_id);
        auto* g = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.codepoint));
        if (p.text) {
            blit_text(*p.text, pixels, width, r->X, r->Y);
            // Placed as the toolkit places a merged font's glyph: from the
            // pen on the baseline, the font's rounded ascent below the top.
            if (g) {
                g->X0 = float(p.text->left);
                g->Y0 = std::round(p.font->Ascent) - float(p.text->top);
                g->X1 = g->X0 + float(p.text->width);
                g->Y1 = g->Y0 + float(p.text->height);
                g->Visible = p.text->width > 0 && p.text->height > 0;
            }
            continue;
        }
        blit_scaled(*p.bitmap, pixels, width, r->X, r->Y, r->Width, r->Height);
        // Sit the picture on the text's line like a capital letter would.
        if (g) {
            g->Colored = 1;
            const float top = std::round((p.font->FontSize - float(r->Height)) * 0.5f);
            g->Y0 = top;
            g->Y1 = top + float(r->Height);
            g->X0 = std::round(p.font->FontSize * 0.04f);
            g->X1 = g->X0 + float(r->Width);
        }
    }
    // The font files were only lent to the build (see kLendFontData): take
    // them back before the toolkit lets go of its build input.
    for (ImFontConfig& config : atlas->ConfigData) config.FontDataOwnedByAtlas = false;
    atlas->ClearInputData();
    release_embedded_pages();
}

ImFont* font(float size, Weight weight, Family family) {
    ImFont* best = nullptr;
    float best_gap = 1e9f;
    for (const BuiltFont& b : g_fonts) {
        if (b.spec.weight != weight || b.spec.family != family) continue;
        const float gap = std::fabs(b.spec.size - size);
        if (gap < best_gap) {
            best_gap = gap;
            best = b.font;
        }
    }
    if (!best && !g_fonts.empty()) best = g_fonts.front().font;
    return best;
}

ImFont* password_font() {
    return g_password_font ? g_password_font : font(13, Weight::Regular, Family::Mono);
}

}  // namespace tessara
