/*
 * Follows symbolic links with realpath to tell whether folder/name stays under the folder; a name
 * that cannot resolve because some part is missing counts as inside.
 */
#include "platform/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace tessara {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

std::unique_ptr<char, FreeDeleter> resolved(const std::string& path) { return {::realpath(path.c_str(), nullptr), {}}; }

}  // namespace

bool resolves_inside(const std::string& folder, const std::string& name) {
    const std::string base = folder.empty() ? std::string(".") : folder;
    auto root = resolved(base);
    if (!root) return false;
    auto target = resolved(base + "/" + name);
    if (!target) return errno == ENOENT;
    // The added slash keeps "/a/bc" from passing as inside "/a/b", and the folder itself resolves
    // outside; a root of "/" already ends in one.
    const std::string inside = root.get() == std::string("/") ? "/" : std::string(root.get()) + "/";
    return std::string(target.get()).starts_with(inside);
}

}  // namespace tessara
