#include "crypto/pem.h"

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "crypto/codec.h"

namespace tessara {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Result<SecretBytes> read_pem(std::string_view text, std::string_view expected_label) {
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

    // A file may hold several blocks (a saved key pair holds the private and
    // the public one): blocks with other labels are stepped over, and the
    // first of them names what was found when none has the label asked for.
    std::string_view first_label;
    std::string_view label;
    bool in_block = false;
    bool skipping = false;
    SecretString body;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        // Split at line feeds first: the padding trimmed is what is left.
        const std::string_view line = ascii_trim(text.substr(pos, eol - pos));
        pos = eol + 1;

        if (skipping) {
            if (line.starts_with(kEnd)) skipping = false;
            continue;
        }
        if (!in_block) {
            if (line.starts_with(kBegin) && line.ends_with(kDashes) &&
                line.size() >= kBegin.size() + kDashes.size()) {
                label = line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
                if (label != expected_label) {
                    if (first_label.data() == nullptr) first_label = label;
                    skipping = true;
                    continue;
                }
                in_block = true;
            }
            continue;
        }
        if (line.starts_with(kEnd)) {
            if (line.size() != kEnd.size() + label.size() + kDashes.size() ||
                line.substr(kEnd.size(), label.size()) != label || !line.ends_with(kDashes)) {
                return fail("PEM END line does not match its BEGIN line");
            }
            if (body.empty()) return fail("PEM block is empty");
            SecretBytes der(body.size() / 4 * 3 + 3);
            auto decoded = base64_decode_to(body.view(), der.data());
            if (!decoded) return fail("PEM body is not valid Base64");
            der.resize(decoded.value());
            return der;
        }
        if (line.find(':') != std::string_view::npos) {
            return fail("PEM headers are not supported (encrypted keys cannot be read)");
        }
        for (char c : line) {
            if (!ascii_is_space(c)) body.push_back(c);
        }
    }
    if (in_block) return fail("PEM block has no END line");
    if (first_label.data() != nullptr) {
        return fail("expected a PEM block labelled \"" + std::string(expected_label) + "\", found \"" +
                    std::string(first_label) + "\"");
    }
    return fail("no PEM block found");
}

void append_pem(SecretString& out, std::string_view label, std::span<const std::uint8_t> der) {
    out.append(kBegin);
    out.append(label);
    out.append("-----\n");
    char line[64];
    for (std::size_t off = 0; off < der.size(); off += 48) {
        const std::size_t n = std::min<std::size_t>(48, der.size() - off);
        base64_encode_to(der.data() + off, n, line);
        out.append(std::string_view(line, base64_encoded_size(n)));
        out.push_back('\n');
    }
    secure_wipe(line, sizeof line);
    out.append(kEnd);
    out.append(label);
    out.append("-----\n");
}

}  // namespace tessara
