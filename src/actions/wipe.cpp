/*
 * Wipes one file in place before deleting it. Overwrite::examine either refuses the path or hands
 * back the file. wipe_file then opens it, writes three full passes through one chunk buffer,
 * syncs, truncates, closes and removes it, adding the failed step's name to each error. The
 * progress callback sees a count that runs across all passes and may stop the work between chunks.
 */
#include "actions/wipe.h"

#include <array>
#include <string>
#include <variant>

#include "base/random.h"
#include "base/text.h"
#include "platform/files.h"

namespace tessara {

namespace {

// The pass is reported one-based: pass index 1 with done 200000 of total 300000 reads as pass 2 of
// 3.
Error stopped(const std::string& path, unsigned pass, std::uint64_t done, std::uint64_t total) {
    return cancelled("Cancelled after writing " + byte_count_text(done) + " of " + byte_count_text(total) +
                     " (pass " + std::to_string(pass + 1) + " of " + std::to_string(kWipePasses) + "): '" +
                     path + "' is left in place, but its content is no longer the original");
}

// What a refusal says, naming the path; nothing has been written by then.
std::string refusal_text(const std::string& path, const Overwrite::Refused& refused) {
    using R = Overwrite::Refusal;
    const std::string quoted = "'" + path + "'";
    switch (refused.refusal) {
        case R::Access:
            return "Cannot access " + quoted + ": " + refused.reason;
        case R::SymbolicLink:
            return quoted + " is a symbolic link; wipe the file it points to by its own name";
        case R::NotRegular:
            return quoted + " is not a regular file";
        case R::HardLinks:
            return quoted + " has " + std::to_string(refused.links) +
                   " hard links; its other names would keep the emptied file, so nothing was written";
        case R::FolderRefuses:
            return "Cannot delete " + quoted + " from its folder: " + refused.reason +
                   "; nothing was written";
        case R::Open:
            return "Cannot open " + quoted + " for writing: " + refused.reason;
        case R::Changed:
            return quoted + " was replaced by another file while it was being checked; nothing was written";
    }
    // Reached only for a refusal value outside the listed cases, and then says no more than the
    // path.
    return quoted;
}

}  // namespace

Status wipe_file(const std::string& path, const WipeProgress& progress) {
    auto examined = Overwrite::examine(path);
    // examine yields either a refusal or the file, so once this check passes std::get cannot
    // throw.
    if (auto* refused = std::get_if<Overwrite::Refused>(&examined)) return fail(refusal_text(path, *refused));
    Overwrite& file = std::get<Overwrite>(examined);
    const std::uint64_t size = file.size();

    // An empty file skips open, the passes, sync and truncate, and goes straight to removal.
    if (size > 0) {
        if (auto refused = file.open()) return fail(refusal_text(path, *refused));
        std::array<std::uint8_t, kWipeChunk> buffer;
        const std::uint64_t total = size * kWipePasses;
        for (unsigned pass = 0; pass < kWipePasses; ++pass) {
            if (Status at_start = file.rewind(); !at_start)
                return at_start.failure().prefixed("Seek failed: ");
            // Passes 0 and 1 fill the whole buffer once with a single byte value; pass 2 refills
            // it chunk by chunk below.
            if (pass < 2) buffer.fill(pass == 0 ? 0x00 : 0xFF);
            for (std::uint64_t written = 0; written < size;) {
                // At most one chunk. For a 100000-byte file each pass writes 65536 bytes, then
                // 34464.
                const std::size_t n = std::size_t(std::min<std::uint64_t>(size - written, buffer.size()));
                // Every chunk of the last pass gets random bytes of its own.
                if (pass == 2) {
                    if (Status drawn = random_bytes(buffer.data(), n); !drawn)
                        return drawn.failure().prefixed("Write failed: ");
                }
                if (Status put = file.write(std::span(buffer.data(), n)); !put)
                    return put.failure().prefixed("Write failed: ");
                written += n;
                // The count runs across passes. In that file, the second chunk of pass 1 reports
                // 100000 + 100000 = 200000 of 300000.
                if (progress && !progress(pass * size + written, total))
                    return stopped(path, pass, pass * size + written, total);
            }
        }
        // Once, after the last pass: what reaches the device is the random pass.
        if (Status synced = file.sync(); !synced)
            return synced.failure().prefixed("Failed to sync '" + path + "': ");
        // Truncation comes after the sync, so the content already synced is the random pass.
        if (Status cut = file.truncate(); !cut)
            return cut.failure().prefixed("Failed to truncate '" + path + "': ");
        file.close();
    }
    // Empty files reach this directly; wiped ones reach it after close.
    if (Status removed = file.remove(); !removed)
        return removed.failure().prefixed("Failed to delete '" + path + "': ");
    return ok_status();
}

ActionResult wipe_file_text(const std::string& path, const WipeProgress& progress) {
    // A bad_alloc from the wipe or from building the message comes back as an OutOfMemory failure
    // instead of an exception.
    return guard_memory([&]() -> ActionResult {
        if (Status wiped = wipe_file(path, progress); !wiped) return wiped.failure();
        return ActionOutput{.text = SecretString("Wiped '" + visible_controls(path) + "' (" + std::to_string(kWipePasses) +
                                                 " passes + delete)")};
    });
}

}  // namespace tessara
