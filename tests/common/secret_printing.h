// Test failures show what a SecretString held; the program itself has no
// way to print one.
#pragma once

#include <ostream>

#include "base/secure.h"

namespace tessara {

inline std::ostream& operator<<(std::ostream& os, const SecretString& text) { return os << text.view(); }
inline void PrintTo(const SecretString& text, std::ostream* os) { *os << '"' << text.view() << '"'; }

}  // namespace tessara
