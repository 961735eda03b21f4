// Linked into every fuzz target: the costs turned down before the first
// input (crypto/fuzzing.h says which and why). A target that needs an
// initialiser of its own calls shrink_work_for_fuzzing() from it instead.
#include "crypto/fuzzing.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    tessara::shrink_work_for_fuzzing();
    return 0;
}
