// What every sub-tool that runs its work on a file as a job draws the same
// way: its action row (the button, the spinner and Cancel while the job runs,
// Copy and Save, the status line) and the bar that says how far it has got.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "actions/checksum.h"
#include "base/secure.h"
#include "gui/jobs.h"
#include "gui/theme.h"

namespace tessara {

struct App;
struct GuiContext;

// The action button, usable when `ready` and no job runs; then the busy
// controls, Copy and Save for the Tools page's output when `with_output`,
// and the status line. True when the button was clicked.
bool job_action_row(App& app, GuiContext& gui, PageJob& job, std::string_view label, Rgba8 colour, bool ready,
                    bool with_output = true);

// How far a running job has got through a file of more than a few MiB:
// `passes` times its size in all, "N of M VERB".
void progress_bar(const PageJob& job, std::uint64_t passes, const char* verb, Rgba8 colour);
// How far a job over many files has got: bytes and files.
void batch_progress_bar(const PageJob& job, Rgba8 colour);


// The job's progress as a batch over many files reports it.
BatchProgress batch_callback(const std::shared_ptr<JobProgress>& progress);

// Hex shown beyond the fingerprint line itself (the compared values): cyan
// is too pale on the light theme's fill (1.6:1), so a darker cyan there.
inline Rgba8 digest_text_colour(bool light) { return light ? rgb(0x0E7490) : colours::cyan; }
inline Rgba8 digest_text_colour() { return digest_text_colour(&current_palette() == &palette(true)); }

inline constexpr char kComputing[] = "Computing…";

}  // namespace tessara
