// Characters taken from installed fonts stay drawable while the font files
// they came from are let go: the window keeps what its atlas draws, not
// tens of MiB of font files.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/system_fonts.h"

namespace tessara {
namespace {

using testing::Harness;

using Chunk = std::array<char, 64>;

// The sanitizers reserve terabytes of shadow memory that cannot be read
// through; the scan below is for the ordinary build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Pieces from a quarter, half and three quarters into the file: glyph data
// of characters nobody drew, which only a copy of the file holds.
std::vector<Chunk> pieces_of(const std::string& path) {
    std::vector<Chunk> pieces;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pieces;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    for (int quarter = 1; quarter <= 3; ++quarter) {
        Chunk chunk{};
        if (::pread(fd, chunk.data(), chunk.size(), size / 4 * quarter) != ssize_t(chunk.size())) continue;
        // A run of few byte values (padding) could be anywhere.
        if (std::set<char>(chunk.begin(), chunk.end()).size() >= 24) pieces.push_back(chunk);
    }
    ::close(fd);
    return pieces;
}

// Whether the program's own writable memory (heap and anonymous mappings)
// holds any of the pieces, elsewhere than where the test keeps them.
bool memory_holds(const std::vector<Chunk>& pieces) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || inode != "0") continue;
        if (!name.empty() && name != "[heap]") continue;
        const auto dash = range.find('-');
        const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        for (const Chunk& piece : pieces) {
            const char* from = reinterpret_cast<const char*>(begin);
            const char* const last = reinterpret_cast<const char*>(end);
            while (const void* hit = ::memmem(from, std::size_t(last - from), piece.data(), piece.size())) {
                const bool the_tests_own = hit >= static_cast<const void*>(pieces.data()) &&
                                           hit < static_cast<const void*>(pieces.data() + pieces.size());
                if (!the_tests_own) return true;
                from = static_cast<const char*>(hit) + 1;
            }
        }
    }
    return false;
}

TEST(InstalledFonts, AreLetGoOnceTheirGlyphsAreInTheAtlas) {
    if (kSanitized) GTEST_SKIP() << "the process's memory is not scanned under a sanitizer";
    const char32_t kanji = 0x6F22, more_kanji = 0x8A9E, crab = 0x1F980,
                   fox = 0x1F98A;  // 漢, 語, 🦀, 🦊
    const auto cjk = system_face_for(kanji, true);
    const auto emoji = system_face_for(crab, true);
    ASSERT_TRUE(cjk) << "no CJK font installed (fonts-wqy-microhei)";
    ASSERT_TRUE(emoji && emoji->colour) << "no colour emoji font installed (fonts-noto-color-emoji)";
    const auto cjk_pieces = pieces_of(cjk->path);
    const auto emoji_pieces = pieces_of(emoji->path);
    ASSERT_FALSE(cjk_pieces.empty());
    ASSERT_FALSE(emoji_pieces.empty());

    Harness h;
    ASSERT_FALSE(memory_holds(cjk_pieces)) << "the font file was in memory before it was needed";
    auto drawn = [](char32_t c) {
        return font(13, Weight::Regular, Family::Mono)->FindGlyphNoFallback(ImWchar(c));
    };

    h.app->enc_input = "漢字 🦀";
    h.frames(2);
    ASSERT_NE(drawn(kanji), nullptr);
    ASSERT_NE(drawn(crab), nullptr);
    EXPECT_TRUE(drawn(crab)->Colored);
    EXPECT_FALSE(memory_holds(cjk_pieces)) << "the CJK font file is kept after the build";
    EXPECT_FALSE(memory_holds(emoji_pieces)) << "the colour emoji font file is kept after the build";

    // More from the same files: read again, for what is new; what was drawn
    // before is drawn as it was.
    const ImFontGlyph before = *drawn(kanji);
    h.app->enc_input = "漢字 🦀 語 🦊";
    h.frames(2);
    ASSERT_NE(drawn(more_kanji), nullptr);
    ASSERT_NE(drawn(fox), nullptr);
    ASSERT_NE(drawn(kanji), nullptr);
    EXPECT_EQ(drawn(kanji)->AdvanceX, before.AdvanceX);
    EXPECT_EQ(drawn(kanji)->X1 - drawn(kanji)->X0, before.X1 - before.X0);
    EXPECT_EQ(drawn(kanji)->Y0, before.Y0);
    EXPECT_FALSE(memory_holds(cjk_pieces));
    EXPECT_FALSE(memory_holds(emoji_pieces));
}

}  // namespace
}  // namespace tessara
