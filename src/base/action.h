// What a user action gives back, the same to the window and to tess: the
// output text, or the error text. Each action of the window is one engine
// operation returning this; the page and the command around it only read
// their inputs, call it and report.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "base/result.h"
#include "base/secure.h"

namespace tessara {

enum class Verdict : std::uint8_t {
    None,      // an output, not a verdict
    Positive,  // "✅ VALID ...", "✅ MATCH"
    Negative,  // "❌ INVALID ...", "❌ NO MATCH": still a success, but tess exits 1
};

struct ActionOutput {
    // Bytes, not always UTF-8: decrypted plaintext and decoded hex are exactly
    // what was sealed or encoded; the window shows them with replacements.
    SecretString text;
    // Keys, passwords and plaintexts: saved readable by the owner only.
    bool secret = false;
    Verdict verdict = Verdict::None;
    // What the window's status line says of this success instead of "Done",
    // where the output alone would leave the user guessing; empty: "Done".
    // A negative verdict that names itself here ("Chain not verified") is a
    // check that failed: the window shows it in the failure colour and logs
    // it " — FAILED: " with this text, the report staying in the output.
    std::string status = {};
};

inline bool is_failed_check(const ActionOutput& output) {
    return output.verdict == Verdict::Negative && !output.status.empty();
}

// Told between two chunks of long work on a file how many of how many bytes
// are done. Answering false asks the work to stop there: it then ends in a
// cancelled error that says how far it got.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// A failure of kind MissingInput is an empty required input ("Passphrase
// required"), which the window reports without a log line.
using ActionResult = Result<ActionOutput>;

// Runs an action's body: memory running out (a huge input, a huge count) is
// its failure like any other, never an exception out of the engine.
template <class Body>
ActionResult guard_memory(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ErrorKind::OutOfMemory, "Out of memory");
    }
}

}  // namespace tessara
