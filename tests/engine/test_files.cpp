// The file layer: reads that never block or run away, writes that never leave
// a damaged or over-readable file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "key_fixture.h"
#include "platform/files.h"

using namespace tessara;
using namespace tessara::fixture;

namespace {

// Returns the permission bits, including setuid, setgid and sticky, because the 07777 mask drops
// the file-type bits; a regular file made with 0600 therefore compares equal to 0600u. A path that
// stat cannot reach gives 0, which no expected mode here equals.
unsigned mode_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Counts what directory_iterator lists, which never includes "." or "..". A count above the files
// a test wrote means a staging file was left beside the target.
std::size_t entries_in(const std::string& folder) {
    return std::size_t(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}));
}

// Turns a read into one comparable string: the error text on failure, or "(read)" on success. An
// EXPECT_EQ against an error text then fails visibly if the read succeeds.
std::string error_of(const Result<SecretString>& read) { return read.ok() ? "(read)" : read.error(); }

}  // namespace

// Both readers must refuse each non-file with the same text. The FIFO case also shows that opening
// it does not wait: a blocking open would hang here instead of failing.
TEST(FileReads, OnlyRegularFilesAreReadAndNothingWaits) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    // No process ever opens this FIFO for writing in this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    // dir / "" names the scratch folder itself, which is expected to fail with the system's EISDIR
    // text. A missing name gives the ENOENT text.
    const Case cases[] = {
        {fifo, "not a regular file"},  // nobody writes to it: an open without O_NONBLOCK would hang
        {"/dev/zero", "not a regular file"}, {"/dev/null", "not a regular file"},
        {dir / "", "Is a directory"},        {dir / "missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        // The 1 MiB bound is never reached; every case must fail on what the path is, not on its
        // size.
        EXPECT_EQ(error_of(read_regular_file(c.path, kMiB)), c.error) << c.path;
        EXPECT_EQ(error_of(read_first_line(c.path, kMiB)), c.error) << c.path;
    }
}

// Where asked, a pipe or FIFO is read as it comes, still within the bound;
// one nobody writes into ends within the wait instead of blocking.
TEST(FileReads, PipesAreReadWhereAskedAndNeverWaitedForWithoutEnd) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The 200 ms wait is used only by the later cases that have no writer. Reads that do get a
    // writer are given 5 seconds, so a slow child cannot fail them.
    const auto wait = std::chrono::milliseconds(200);
    // A writer that comes a little later and writes its line.
    auto writer = [&](const std::string& bytes) {
        // The child sleeps 50 ms so that the reader is already waiting when the write end opens.
        // It then writes and leaves through _exit, which closes the write end so the reader sees
        // end of file. Using _exit also keeps the child from running the parent's exit handlers.
        const pid_t child = ::fork();
        if (child == 0) {
            ::usleep(50000);
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            (void)!::write(fd, bytes.data(), bytes.size());
            ::_exit(0);
        }
        return child;
    };
    // Only the text before the line feed is returned; the "more" after it is never part of the
    // line.
    pid_t child = writer("pass phrase\nmore");
    auto line = read_first_line(fifo, kMiB, Readable::FileOrPipe, std::chrono::milliseconds(5000));
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(line.value().view(), "pass phrase");

    // The line has 2048 bytes before its line feed and the bound is 1024, so the read fails with
    // the size error. "1 KiB" is the bound printed in KiB.
    child = writer(std::string(2048, 'x') + "\n");
    EXPECT_EQ(error_of(read_first_line(fifo, 1024, Readable::FileOrPipe, std::chrono::milliseconds(5000))),
              "first line is longer than 1 KiB");
    ::waitpid(child, nullptr, 0);

    // A writer that writes nothing gives an empty line, at once.
    child = writer("");
    // This writer opens the FIFO and closes it without writing, so the reader meets end of file
    // and returns an empty line. That is a success, unlike the no-writer cases below, which time
    // out.
    line = read_first_line(fifo, kMiB, Readable::FileOrPipe, std::chrono::milliseconds(5000));
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(line.value().view(), "");

    child = writer(std::string(300000, 'c'));
    std::size_t got = 0;
    // The callback only sums chunk sizes. The total must equal the 300000 bytes written, so no
    // chunk may be dropped or repeated across reads.
    const Status chunks = read_regular_file_chunks(
        fifo, [&](std::span<const std::uint8_t> chunk) { got += chunk.size(); }, Readable::FileOrPipe,
        std::chrono::milliseconds(5000));
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(chunks.ok());
    EXPECT_EQ(got, 300000u);

    // No child is forked now, so no writer ever opens the FIFO. Both readers must give up after
    // the 200 ms wait, and the message prints it as 0.2 seconds.
    EXPECT_EQ(error_of(read_first_line(fifo, kMiB, Readable::FileOrPipe, wait)),
              "nothing was written into it within 0.2 seconds");
    EXPECT_EQ(read_regular_file_chunks(
                  fifo, [](std::span<const std::uint8_t>) {}, Readable::FileOrPipe, wait)
                  .error(),
              "nothing was written into it within 0.2 seconds");
    // Even when pipes are allowed, character devices are still refused; /dev/zero would otherwise
    // never end.
    for (const std::string path : {"/dev/zero", "/dev/null"})
        EXPECT_EQ(error_of(read_first_line(path, kMiB, Readable::FileOrPipe, wait)), "not a regular file");
    EXPECT_EQ(error_of(read_first_line(dir / "", kMiB, Readable::FileOrPipe, wait)), "Is a directory");
}

// The wait bounds the whole read, not only its first bytes: a writer that
// sends part of a line and keeps the pipe open is cut off at the same time.
TEST(FileReads, APipeHeldOpenAfterItsFirstBytesEndsAtTheDeadline) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The child writes 18 bytes with no line feed, pauses, and writes 4 more. It then holds the
    // write end open for 30 seconds without closing it, so end of file never arrives within the
    // read.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        (void)!::write(fd, "secretsecretsecret", 18);
        ::usleep(50000);
        (void)!::write(fd, "more", 4);
        ::sleep(30);
        ::_exit(0);
    }
    const auto started = std::chrono::steady_clock::now();
    // The 400 ms wait must cut off the whole read, even though bytes do arrive.
    const auto line = read_first_line(fifo, kMiB, Readable::FileOrPipe, std::chrono::milliseconds(400));
    const auto took = std::chrono::steady_clock::now() - started;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // This text differs from the "nothing was written" one, which tells a writer that stalled from
    // one that never came.
    EXPECT_EQ(error_of(line), "its writer did not finish within 0.4 seconds");
    // Not a timing assertion on speed: the writer stays for 30 seconds, so
    // anything short of that means the read did not wait for it.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(FileReads, SizeBoundsAreKept) {
    ScratchDir dir;
    // Exactly 1024 bytes under a 1024 bound is accepted and 1025 is refused, so the bound is
    // inclusive.
    write_file(dir / "exact", std::string(1024, 'a'));
    write_file(dir / "over", std::string(1025, 'a'));
    EXPECT_EQ(read_regular_file(dir / "exact", 1024).value().size(), 1024u);
    EXPECT_EQ(error_of(read_regular_file(dir / "over", 1024)), "file is larger than 1 KiB");

    // A first line is read without the rest, which may be of any size.
    write_file(dir / "lines", "short\r\n" + std::string(3 << 20, 'x'));
    // 3 << 20 is 3 MiB after the first line, far over the 1024 bound. The read still succeeds
    // because only the first line counts against the bound, and the "\r\n" ending is removed as a
    // whole.
    EXPECT_EQ(read_first_line(dir / "lines", 1024).value().view(), "short");
    write_file(dir / "long", std::string(2048, 'x') + "\n");
    EXPECT_EQ(error_of(read_first_line(dir / "long", 1024)), "first line is longer than 1 KiB");
}

TEST(FileReads, FirstLinesEndAtLineFeedOrCarriageReturnLineFeed) {
    ScratchDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"\n", ""},
        {"pass", "pass"},
        {"pass\n", "pass"},
        {"pass\r\nmore", "pass"},
        {"pass\r", "pass\r"},  // a lone carriage return is not a line ending
        {" spaced \n", " spaced "},
    };
    // Every case rewrites the same file "f", so each one also replaces the previous content.
    for (const auto& [content, line] : cases) {
        write_file(dir / "f", content);
        EXPECT_EQ(read_first_line(dir / "f", kMiB).value().view(), line) << content;
    }
}

TEST(FileReads, StreamsAreReadToTheirEndWithinTheBound) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 200000 bytes is more than the usual 64 KiB Linux pipe buffer, so the child's write can only
    // finish while the parent reads. The read therefore spans many partial reads.
    const std::string sent(200000, 'z');
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(fds[0]);
        (void)!::write(fds[1], sent.data(), sent.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its own write end before this call; otherwise the read end would never see
    // end of file, because the parent would still hold a writer.
    auto got = read_stream(fds[0], kMiB);
    ::close(fds[0]);
    ::waitpid(writer, nullptr, 0);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().view(), sent);

    const int zeros = ::open("/dev/zero", O_RDONLY);
    // /dev/zero never ends, so read_stream must stop at the 1 MiB bound and fail instead of
    // reading forever.
    EXPECT_EQ(error_of(read_stream(zeros, kMiB)), "input is larger than 1 MiB");
    ::close(zeros);
}

// Callers act on what kind of failure it was, never on its text.
TEST(FileErrors, CarryTheirKindAndTheSystemsNumber) {
    ScratchDir dir;
    write_file(dir / "over", std::string(1025, 'a'));
    write_file(dir / "taken", "old");
    const int zeros = ::open("/dev/zero", O_RDONLY);
    struct Case {
        std::string what;
        Error error;
        ErrorKind kind;
        int code;
    };
    // Failures of system calls carry their errno: ENOENT, EISDIR or EEXIST. The layer's own
    // refusals, such as not a regular file or a size bound, carry code 0. A folder is
    // ErrorKind::Io, not NotFound.
    const Case cases[] = {
        {"missing", read_regular_file(dir / "missing", kMiB).failure(), ErrorKind::NotFound, ENOENT},
        {"folder", read_regular_file(dir / "", kMiB).failure(), ErrorKind::Io, EISDIR},
        {"device", read_regular_file("/dev/zero", kMiB).failure(), ErrorKind::Failed, 0},
        {"over", read_regular_file(dir / "over", 1024).failure(), ErrorKind::TooLarge, 0},
        {"long line", read_first_line(dir / "over", 1024).failure(), ErrorKind::TooLarge, 0},
        {"endless stream", read_stream(zeros, kMiB).failure(), ErrorKind::TooLarge, 0},
        {"taken", write_file({dir / "taken", "new"}, Existing::Refuse).failure(), ErrorKind::Exists, EEXIST},
    };
    ::close(zeros);
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.what << ": " << c.error.text;
        EXPECT_EQ(c.error.code, c.code) << c.what;
    }
}

TEST(FileWrites, NewFilesGetTheUsualModeAndSecretsTheOwnersOnly) {
    ScratchDir dir;
    // Setting the umask to 022 makes the plain file's mode certain: 0666 & ~022 = 0644. The old
    // mask is restored so other tests see their own umask.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file({dir / "plain", "text"}).ok());
    ASSERT_TRUE(write_file({dir / "secret", "key", Secrecy::Secret}).ok());
    ::umask(mask);
    EXPECT_EQ(read_file(dir / "plain"), "text");
    EXPECT_EQ(mode_of(dir / "plain"), 0644u);
    EXPECT_EQ(mode_of(dir / "secret"), 0600u);
    // Two entries, plain and secret, and nothing else.
    EXPECT_EQ(entries_in(dir / ""), 2u) << "no staging file is left behind";
}

TEST(FileWrites, ReplacingKeepsAPlainFilesModeButNeverASecretsLooseOne) {
    ScratchDir dir;
    write_file(dir / "plain", "old");
    ::chmod((dir / "plain").c_str(), 0640);
    ASSERT_TRUE(write_file({dir / "plain", "new"}).ok());
    EXPECT_EQ(read_file(dir / "plain"), "new");
    // Replacing a plain file keeps its existing 0640 rather than applying the umask again.
    EXPECT_EQ(mode_of(dir / "plain"), 0640u);

    write_file(dir / "shared", "old");
    ::chmod((dir / "shared").c_str(), 0666);
    ASSERT_TRUE(write_file({dir / "shared", "private key", Secrecy::Secret}).ok());
    EXPECT_EQ(read_file(dir / "shared"), "private key");
    // A secret written over a 0666 file ends at 0600; the loose mode of the existing file is not
    // kept.
    EXPECT_EQ(mode_of(dir / "shared"), 0600u);
}

TEST(FileWrites, ALinkKeepsPointingAtItsTargetWhichIsReplaced) {
    ScratchDir dir;
    write_file(dir / "target", "old");
    ::chmod((dir / "target").c_str(), 0666);
    std::filesystem::create_symlink(dir / "target", dir / "link");
    // Writing through a link replaces the target: the link stays a link, and the target gets the
    // new content and the secret's 0600.
    ASSERT_TRUE(write_file({dir / "link", "secret", Secrecy::Secret}).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "target"), "secret");
    EXPECT_EQ(mode_of(dir / "target"), 0600u);

    // A link to a file not there yet creates it.
    std::filesystem::create_symlink("later", dir / "dangling");
    // The link's target "later" is relative, so it resolves against the link's folder and the file
    // appears as dir / "later".
    ASSERT_TRUE(write_file({dir / "dangling", "made"}).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "later"), "made");
}

TEST(FileWrites, TargetsThatAreNotFilesAreRefusedUntouched) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(write_file({dir / "folder", "x"}).error(), "Is a directory");
    EXPECT_EQ(write_file({dir / "fifo", "x"}).error(), "not a regular file");
    EXPECT_EQ(write_file({dir / "missing/file", "x"}).error(), "No such file or directory");
    // The FIFO is still a FIFO, so the refusal left it untouched.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));

    write_file(dir / "there", "old");
    EXPECT_EQ(write_file({dir / "there", "new"}, Existing::Refuse).error(), "File exists");
    std::filesystem::create_symlink("nowhere", dir / "link");
    // Under Existing::Refuse, a link that points nowhere still counts as an existing name.
    EXPECT_EQ(write_file({dir / "link", "new"}, Existing::Refuse).error(), "File exists");
    EXPECT_EQ(read_file(dir / "there"), "old");
    // Four entries: folder, fifo, there and link. The refused writes added nothing.
    EXPECT_EQ(entries_in(dir / ""), 4u);
}

// A write that fails part way (a full disk; here the file size limit) leaves
// the old file exactly as it was and no staging file beside it.
TEST(FileWrites, AFailedWriteLeavesTheOldFileWhole) {
    ScratchDir dir;
    write_file(dir / "kept", "the old content");
    // Forking keeps the file size limit and the signal setting inside the child, so the rest of
    // the test process is unaffected.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The 4096-byte limit is far below the 100000-byte payload, so the write must fail part
        // way.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Status written = write_file({dir / "kept", std::string(100000, 'n')});
        ::_exit(!written && written.error() == "File too large" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should fail with EFBIG";
    EXPECT_EQ(read_file(dir / "kept"), "the old content");
    // One entry: the old file remains whole and no staging file is left.
    EXPECT_EQ(entries_in(dir / ""), 1u);
}

TEST(FileWrites, SeveralFilesAreAllWrittenOrNoneIs) {
    ScratchDir dir;
    write_file(dir / "first", "old first");
    std::filesystem::create_directory(dir / "folder");
    const FileWrite files[] = {{dir / "first", "new first"}, {dir / "folder", "new second"}};
    // failed starts at 99 to show that write_files sets it: to index 1, the folder entry that
    // failed.
    std::size_t failed = 99;
    const Status written = write_files(files, Existing::Replace, failed);
    EXPECT_EQ(written.error(), "Is a directory");
    EXPECT_EQ(failed, 1u);
    // Entry 0 could have been written, yet it keeps its old content because one failure means no
    // file is written.
    EXPECT_EQ(read_file(dir / "first"), "old first");

    const FileWrite fresh[] = {{dir / "a", "A"}, {dir / "first", "B"}};
    // "first" already exists at index 1, so "a" at index 0 is not created either.
    EXPECT_EQ(write_files(fresh, Existing::Refuse, failed).error(), "File exists");
    EXPECT_EQ(failed, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    // Two entries, first and folder; "a" never appeared.
    EXPECT_EQ(entries_in(dir / ""), 2u);
}

TEST(FileWrites, TwoNamesOfOneFileAreTheSameDestination) {
    ScratchDir dir;
    write_file(dir / "k", "x");
    std::filesystem::create_symlink(dir / "k", dir / "link");
    EXPECT_TRUE(same_destination(dir / "k", dir / "./k"));
    EXPECT_TRUE(same_destination(dir / "k", dir / "link"));
    // Names not there yet still compare by where they would land, so "new" and "./new" match.
    EXPECT_TRUE(same_destination(dir / "new", dir / "./new"));
    EXPECT_FALSE(same_destination(dir / "k", dir / "other"));
    EXPECT_FALSE(same_destination(dir / "new", dir / "other"));
    const FileWrite twice[] = {{dir / "k", "1"}, {dir / "./k", "2"}};
    std::size_t failed = 0;
    // Two spellings of one file in a single batch are refused as "named twice", and "k" keeps "x".
    EXPECT_EQ(write_files(twice, Existing::Replace, failed).error(), "named twice");
    EXPECT_EQ(read_file(dir / "k"), "x");
}

// The staging file beside the target is named after it, and must fit the
// folder's longest name (255 bytes) however long the target's name is: new
// files, replaced files, secrets, and names cut in the middle of a character.
TEST(FileWrites, NamesUpToTheLongestTheFolderTakesCanBeWritten) {
    ScratchDir dir;
    const std::string e_acute = "\xc3\xa9";
    std::vector<std::string> names;
    // Name lengths run from 200 bytes up to 255, the longest name a folder entry takes.
    for (const std::size_t length : {200, 237, 238, 250, 254, 255}) names.push_back(std::string(length, 'n'));
    std::string accented;
    while (accented.size() + 2 <= 255) accented += e_acute;  // 254 bytes of two-byte characters
    names.push_back(accented);
    // Each name is written fresh and then replaced, as plain and as secret. It is removed
    // afterwards, so the entry count stays at one.
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        for (const Secrecy secrecy : {Secrecy::Plain, Secrecy::Secret}) {
            const Status fresh = write_file({dir / name, "first", secrecy});
            ASSERT_TRUE(fresh.ok()) << fresh.error();
            const Status replaced = write_file({dir / name, "second", secrecy});
            ASSERT_TRUE(replaced.ok()) << replaced.error();
            EXPECT_EQ(read_file(dir / name), "second");
            EXPECT_EQ(entries_in(dir / ""), 1u) << "no staging file is left behind";
            std::filesystem::remove(dir / name);
        }
    }
    // Longer than any name can be: refused before anything is written.
    EXPECT_EQ(write_file({dir / std::string(256, 'n'), "x"}).error(), "File name too long");
    EXPECT_EQ(write_file({dir / std::string(256, 'n'), "x"}, Existing::Refuse).error(), "File name too long");
    EXPECT_EQ(entries_in(dir / ""), 0u);
}
