// The help panel: a strip of eleven topics (Start, the nine tools, About)
// and the fixed text of the selected one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessara {

struct App;

enum class HelpKind { Title, Body, Section, Row, Shortcut, Version, Credit, Subheading, Rule, Space };

struct HelpLine {
    HelpKind kind;
    std::string icon;  // Row: the icon; Shortcut: the key
    std::string text;  // Shortcut: the description; Space: unused
    float space = 0;   // Space: points
};

struct HelpTopic {
    const char* icon;
    const char* name;
};

// Start, the nine tools, About.
inline constexpr std::uint64_t kHelpTopicCount = 11;

const std::vector<HelpTopic>& help_topics();
// Topics by index; any index past the last is About, the last.
const std::vector<HelpLine>& help_content(std::uint64_t topic);

// What the help tells about this build, filled from the libraries in use.
std::string rsa_library_name_and_version();

void help_panel(App& app);

}  // namespace tessara
