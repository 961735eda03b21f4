// Fingerprints against sha256sum, for texts and for files read in chunks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/fingerprint.h"
#include "base/text.h"
#include "key_fixture.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// sha256sum's digest in the fingerprint's form.
std::string sha256sum(const std::string& path) {
    const auto out = peer::run({"/usr/bin/sha256sum", path});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string pairs = "SHA-256: ";
    for (std::size_t i = 0; i < 64; i += 2) pairs += (i ? ":" : "") + out.out.substr(i, 2);
    return pairs;
}

std::string outcome(const ActionResult& r) { return r.ok() ? std::string(r.value().text.view()) : r.error(); }

// The window's field, SHA-256 chosen.
ActionResult fingerprint_input(std::string_view input, const Progress& progress = {}) {
    return fingerprint_field(input, DigestAlgo::Sha256, {}, progress);
}

// A file by path, as tess names one.
Result<std::string> fingerprint_file(const std::string& path, Readable = Readable::RegularFile,
                                     const Progress& progress = {}) {
    auto r = fingerprint({.kind = FingerprintSource::Kind::Path, .path = path}, std::nullopt, {}, progress);
    if (!r) return r.failure();
    return digest_fingerprint(r.value().algo, r.value().digest);
}

}  // namespace

TEST(Fingerprint, FilesOfEverySizeAgreeWithSha256sum) {
    ScratchDir dir;
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(65537), std::size_t(3) << 20}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = char(i * 131 + i / 65536);
        write_file(dir / "f", content);
        SCOPED_TRACE(size);
        EXPECT_EQ(fingerprint_file(dir / "f").value(), sha256sum(dir / "f"));
        // The tool takes a path with spaces around it for the file.
        EXPECT_EQ(outcome(fingerprint_input("  " + (dir / "f") + "\n")), sha256sum(dir / "f"));
    }
}

TEST(Fingerprint, TextIsHashedAsTyped) {
    EXPECT_EQ(
        outcome(fingerprint_input("abc")),
        "SHA-256: "
        "ba:78:16:bf:8f:01:cf:ea:41:41:40:de:5d:ae:22:23:b0:03:61:a3:96:17:7a:9c:b4:10:ff:61:f2:00:15:ad");
    EXPECT_EQ(
        fingerprint_text(as_bytes("abc\n")).value(),
        "SHA-256: "
        "ed:ea:af:f3:f1:77:4a:d2:88:86:73:77:0c:6d:64:09:7e:39:1b:c3:62:d7:d6:fb:34:98:2d:df:0e:fd:18:cb");
    EXPECT_EQ(outcome(fingerprint_input("abc\n")), fingerprint_text(as_bytes("abc\n")).value());
    EXPECT_EQ(
        fingerprint_text({}).value(),
        "SHA-256: "
        "e3:b0:c4:42:98:fc:1c:14:9a:fb:f4:c8:99:6f:b9:24:27:ae:41:e4:64:9b:93:4c:a4:95:99:1b:78:52:b8:55");
    EXPECT_EQ(fingerprint_text({}).value().size(), 104u);
    EXPECT_EQ(fingerprint_input("").error(), "Input required");
    // A folder, or a name that is no file, is hashed as the text it is.
    ScratchDir dir;
    EXPECT_EQ(outcome(fingerprint_input(dir / "")), fingerprint_text(as_bytes(dir / "")).value());
    EXPECT_EQ(outcome(fingerprint_input(dir / "missing")),
              fingerprint_text(as_bytes(dir / "missing")).value());
}

// A regular file that is there but cannot be read is an error, never the
// fingerprint of its name. /proc/self/mem is such a file even for root.
TEST(Fingerprint, AFileThatCannotBeReadIsAnError) {
    EXPECT_EQ(outcome(fingerprint_input("/proc/self/mem")),
              "Failed to read '/proc/self/mem': Input/output error");
    EXPECT_TRUE(fingerprint_input("/proc/self/mem").failure().kind != ErrorKind::MissingInput);
}

// The tool says what it hashed: a file, or the text because no file has
// that name.
TEST(Fingerprint, TheStatusSaysWhetherAFileOrTheTextWasHashed) {
    ScratchDir dir;
    write_file(dir / "f", "content");
    const struct {
        std::string input, status;
    } cases[] = {
        {dir / "f", "SHA-256 of the file"},
        {" " + (dir / "f") + "\n", "SHA-256 of the file"},
        {dir / "missing", "SHA-256 of the text (no file by that name)"},
        {dir / "", "SHA-256 of the text (no file by that name)"},
        {"abc", "SHA-256 of the text (no file by that name)"},
    };
    for (const auto& c : cases) {
        const ActionResult r = fingerprint_input(c.input);
        ASSERT_TRUE(r.ok()) << c.input;
        EXPECT_EQ(r.value().status, c.status) << c.input;
    }
}

// The progress hears of every chunk, and answering false stops the read
// there: no fingerprint, a cancelled error that says how far it got.
TEST(Fingerprint, AFileReadCanBeFollowedAndStopped) {
    ScratchDir dir;
    write_file(dir / "f", std::string(200000, 'x'));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
    auto followed = fingerprint_file(dir / "f", Readable::RegularFile, [&](std::uint64_t done, std::uint64_t total) {
        heard.emplace_back(done, total);
        return true;
    });
    EXPECT_EQ(followed.value(), sha256sum(dir / "f"));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), std::make_pair(std::uint64_t(200000), std::uint64_t(200000)));
    for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_GT(heard[i].first, heard[i - 1].first);

    int calls = 0;
    auto stopped = fingerprint_input(dir / "f", [&](std::uint64_t, std::uint64_t) { return ++calls < 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.cancelled());
    EXPECT_EQ(stopped.error(), "Cancelled after reading 128 KiB of 195 KiB");
    EXPECT_EQ(calls, 2);
}
