// age files come from anyone: the header parser, the armor and the whole
// decryption must answer with a value or an error, whatever the bytes; a
// header that parses encodes back to the same bytes, armor that decodes
// encodes back to what decodes the same, and recipient and identity lists
// parse or name their fault. The passphrase identity allows only tiny work
// factors, so every input is quick.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "actions/age.h"
#include "crypto/age.h"
#include "crypto/age_armor.h"
#include "crypto/age_header.h"

using namespace tessara;

namespace {

std::string drain(ByteSource& in, bool& ok) {
    std::string out;
    std::uint8_t buf[4096];
    ok = true;
    for (;;) {
        auto got = in.read(buf);
        if (!got) {
            ok = false;
            if (got.error().empty()) std::abort();
            return out;
        }
        if (got.value() == 0) return out;
        out.append(reinterpret_cast<const char*>(buf), got.value());
    }
}

const AgeX25519Key& fixed_key() {
    static const AgeX25519Key key =
        parse_age_identity("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX")
            .value();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    {
        MemorySource src(text);
        BufferedSource in(src);
        if (auto header = parse_age_header(in)) {
            AgeFileKey key;
            auto again = encode_age_header(header.value().stanzas, key);
            if (!again) std::abort();
            const std::string& encoded = again.value();
            if (encoded.substr(0, encoded.rfind("---") + 3) != header.value().mac_input) std::abort();
        } else if (header.error().empty()) {
            std::abort();
        }
    }

    {
        MemorySource src(text);
        BufferedSource in(src);
        ArmorSource armor(in);
        bool ok = false;
        const std::string decoded = drain(armor, ok);
        if (ok) {
            MemorySink sink;
            ArmorSink encoder(sink);
            if (!encoder.write({reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()}) ||
                !encoder.finish())
                std::abort();
            MemorySource back_src(sink.out.view());
            BufferedSource back_in(back_src);
            ArmorSource back(back_in);
            bool back_ok = false;
            if (drain(back, back_ok) != decoded || !back_ok) std::abort();
        }
    }

    {
        AgeIdentities ids;
        AgeX25519Key copy;
        copy.secret = fixed_key().secret;
        copy.public_key = fixed_key().public_key;
        ids.push_back(x25519_identity(std::move(copy)));
        ids.push_back(scrypt_identity("fuzz", 2));
        MemorySource in(text);
        MemorySink out;
        AgeFault fault = AgeFault::None;
        if (auto opened = age_decrypt(ids, in, out, {}, &fault); !opened) {
            if (opened.error().empty() || fault == AgeFault::None) std::abort();
        }
    }

    if (auto recipients = parse_age_recipients(text); !recipients && recipients.error().empty()) std::abort();
    if (auto identities = parse_age_identities(text); !identities && identities.error().empty()) std::abort();
    return 0;
}
