// The Keys page's Passphrase kind (words from the EFF list, with its
// entropy under the output) and the Password kind's look-alike check box:
// drawn and run from keys_page.cpp through the few calls below.
#pragma once

#include <cstdint>
#include <string>

#include "base/secure.h"

namespace tessara {

struct App;

struct KeyPassphraseFields {
    std::string words = "6";     // as typed; unreadable gives 6
    std::uint8_t separator = 0;  // index into kPassphraseSeparators: "-"
    bool capitalize = false;
    bool digit_symbol = false;
    bool no_lookalikes = false;  // the Password kind's check box
    // The entropy line and the passphrase it describes: shown only while
    // that passphrase is the page's output.
    std::string entropy;
    SecretString entropy_of;
};

// Under the kind chips: the Passphrase kind's options, or the Password
// kind's look-alike check box; nothing for the other kinds.
void key_kind_options(App& app);
// The Generate action of the Passphrase kind.
void passphrase_keygen_action(App& app);
// Under the output: the entropy of the passphrase shown.
void passphrase_entropy_note(App& app);

}  // namespace tessara
