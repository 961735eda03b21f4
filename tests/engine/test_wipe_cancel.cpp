// A wipe followed and stopped through its progress callback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/wipe.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

TEST(WipeProgress, EveryWriteIsHeardAndAStopLeavesTheFileWhereItIs) {
    ScratchDir dir;
    const std::string path = dir / "f";
    const std::string content(100000, 'c');
    write_file(path, content);

    // Stopped after the second write: pass 1 wrote 65,536 zeros and then the
    // remaining 34,464; the file keeps its name and size.
    std::vector<std::uint64_t> heard;
    const Status stopped = wipe_file(path, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, 300000u);
        heard.push_back(done);
        return heard.size() < 2;
    });
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.cancelled());
    EXPECT_EQ(stopped.error(), "Cancelled after writing 97 KiB of 292 KiB (pass 1 of 3): '" + path +
                                   "' is left in place, but its content is no longer the original");
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{65536, 100000}));
    EXPECT_EQ(read_file(path), std::string(100000, '\0'));

    // Stopped in the second pass.
    heard.clear();
    const Status second = wipe_file(path, [&](std::uint64_t done, std::uint64_t) {
        heard.push_back(done);
        return done < 165536;
    });
    EXPECT_EQ(second.error(), "Cancelled after writing 161 KiB of 292 KiB (pass 2 of 3): '" + path +
                                  "' is left in place, but its content is no longer the original");
    const std::string now = read_file(path);
    EXPECT_EQ(now.substr(0, 65536), std::string(65536, '\xff'));
    EXPECT_EQ(now.substr(65536), std::string(34464, '\0'));

    // Followed to the end: six writes, and the file is gone.
    heard.clear();
    EXPECT_TRUE(wipe_file(path, [&](std::uint64_t done, std::uint64_t) {
                    heard.push_back(done);
                    return true;
                }).ok());
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{65536, 100000, 165536, 200000, 265536, 300000}));
    EXPECT_FALSE(std::filesystem::exists(path));
}
