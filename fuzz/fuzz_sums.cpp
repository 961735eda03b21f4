// Checksum lists and pasted expected values: no crash on any bytes, and the
// properties the verifier relies on: every entry has a digest of its
// algorithm's length and a name that cannot end a line early, and what we
// write for an entry reads back as that entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/fingerprint.h"
#include "crypto/sums.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tessara;

    for (const std::string_view list_name : {"SHA256SUMS", "foo.iso.sha512", "checksums"}) {
        const SumsList list = parse_sums(text, list_name);
        for (const SumsEntry& e : list.entries) {
            if (!digest_size_fits(e.algo, e.digest.size()) || e.name.empty()) std::abort();
            if (e.listed.find('\n') != std::string_view::npos) std::abort();
            // Written back in the GNU form, the entry reads the same.
            for (const std::string& line : {sums_line(e.digest, e.name), sums_tag_line(e.algo, e.digest, e.name)}) {
                const SumsList again = parse_sums(line + "\n", "list", e.algo);
                if (again.entries.size() != 1 || again.entries[0].name != e.name ||
                    again.entries[0].digest != e.digest)
                    std::abort();
            }
        }
    }

    if (auto expected = parse_expected(text, "abc.iso")) {
        if (expected.value().digest.empty()) std::abort();
        if (auto algo = expected_algorithm(expected.value(), DigestAlgo::Sha3_256)) {
            if (!digest_size_fits(algo.value(), expected.value().digest.size())) std::abort();
            FingerprintReport same{.algo = algo.value(), .digest = expected.value().digest};
            same.expected = same.digest;
            if (verdict_line(same).rfind(kMatch, 0) != 0) std::abort();
        }
    }
    return 0;
}
