// Where a name given by untrusted text (a checksum list's line) leads once
// symbolic links are followed.
#pragma once

#include <string>

namespace tessara {

// Whether folder/name, its links followed, is a file inside the folder (or
// does not exist at all, so that nothing outside is read through it).
bool resolves_inside(const std::string& folder, const std::string& name);

}  // namespace tessara
