// Key derivations and stored-hash checks at their real cost take from tens
// of milliseconds to days per call, so a fuzzer that meets them reads a few
// inputs a second and never gets past them to the readers it is there for.
// The fuzz targets turn the costs down once, in LLVMFuzzerInitialize, before
// the first input (fuzz/common/initialize.cpp); nothing else ever does.
#pragma once

namespace tessara {

// From here on: envelopes derive their keys at a few KiB and one pass (so
// they no longer open what a real run sealed), and stored Argon2 and bcrypt
// hashes of a high cost are answered "no match" without being computed.
void shrink_work_for_fuzzing();
bool work_shrunk_for_fuzzing();

}  // namespace tessara
