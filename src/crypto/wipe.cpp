/*
 * Overwrites a regular file in place, then deletes it. Pass 0 writes zeros, pass 1 ones, pass 2
 * fresh random bytes; each pass starts from the file's beginning and writes in buffer-sized
 * chunks. The progress callback is told the bytes done across all passes and can cancel.
 * wipe_file_text runs the same work and reports success as text.
 */
#include "wipe.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "random.h"
#include "text.h"

namespace tessara {

namespace {

// pass arrives 0-based and is shown 1-based, out of kWipePasses.
Error stopped(const std::string& path, unsigned pass, std::uint64_t done, std::uint64_t total) {
    return cancelled("Cancelled after writing " + byte_count_text(done) + " of " + byte_count_text(total) +
                     " (pass " + std::to_string(pass + 1) + " of " + std::to_string(kWipePasses) + "): '" +
                     path + "' is left in place, but its content is no longer the original");
}

}  // namespace

Status wipe_file(const std::string& path, const WipeProgress& progress) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail("Cannot access '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("'" + path + "' is not a regular file");
    const std::uint64_t size = std::uint64_t(info.st_size);

    // An empty file has nothing to overwrite and goes straight to deletion.
    if (size > 0) {
        auto opened = Overwrite::open(path);
        if (!opened) return fail("Cannot open '" + path + "' for writing: " + opened.error());
        Overwrite& file = opened.value();
        std::array<std::uint8_t, kWipeChunk> buffer;
        const std::uint64_t total = size * kWipePasses;
        for (unsigned pass = 0; pass < kWipePasses; ++pass) {
            if (Status at_start = file.rewind(); !at_start) return fail("Seek failed: " + at_start.error());
            // Passes 0 and 1 fill the buffer once, and that content serves every chunk of the
            // pass.
            if (pass < 2) buffer.fill(pass == 0 ? 0x00 : 0xFF);
            for (std::uint64_t written = 0; written < size;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(size - written, buffer.size()));
                // Every chunk of the last pass gets random bytes of its own.
                if (pass == 2) {
                    if (Status drawn = random_bytes(buffer.data(), n); !drawn)
                        return fail("Write failed: " + drawn.error());
                }
                if (Status put = file.write(std::span(buffer.data(), n)); !put)
                    return fail("Write failed: " + put.error());
                written += n;
                // Progress counts across passes: a 1,000-byte file that has finished pass 1
                // reports 2,000 of size times kWipePasses. A false answer stops here with the file
                // partly overwritten and not deleted.
                if (progress && !progress(pass * size + written, total))
                    return stopped(path, pass, pass * size + written, total);
            }
        }
        // Once, after the last pass: what reaches the device is the random pass.
        if (Status synced = file.sync(); !synced)
            return fail("Failed to sync '" + path + "': " + synced.error());
        if (Status cut = file.truncate(); !cut)
            return fail("Failed to truncate '" + path + "': " + cut.error());
        file.close();
    }
    // Empty files reach this step too; a failed removal leaves the overwritten file in place.
    if (Status removed = remove_file(path); !removed)
        return fail("Failed to delete '" + path + "': " + removed.error());
    return ok_status();
}

ActionResult wipe_file_text(const std::string& path, const WipeProgress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (Status wiped = wipe_file(path, progress); !wiped) return wiped.failure();
        return ActionOutput{.text = SecretString("Wiped '" + path + "' (" + std::to_string(kWipePasses) +
                                                 " passes + delete)")};
    });
}

}  // namespace tessara
