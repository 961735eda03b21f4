// Checksum lists and pasted expected values: no crash on any bytes, and the
// properties the verifier relies on: every entry has a digest of its
// algorithm's length and a name that cannot end a line early, and what we
// write for an entry reads back as that entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace tessara;

    for (const std::string_view list_name : {"SHA256SUMS", "foo.iso.sha512", "checksums"}) {
        const SumsList list = parse_sums(text, list_name);
        for (const SumsEntry& e : list.entries) {
            if (e.digest.size() != digest_info(e.algo).size || e.name.empty()) std::abort();
            if (e.listed.find('\n') != std::string_view::npos) std::abort();
            // Written back in the GNU form, the entry reads the same.
            const SumsList again = parse_sums(sums_line(e.digest, e.name) + "\n", "list", e.algo);
            if (again.entries.size() != 1 || again.entries[0].name != e.name || again.entries[0].digest != e.digest)
                std::abort();
        }
    }

    if (auto expected = parse_expected(text, "abc.iso")) {
        if (expected.value().digest.empty()) std::abort();
        if (auto algo = expected_algorithm(expected.value(), DigestAlgo::Sha3_256)) {
            if (digest_info(algo.value()).size != expected.value().digest.size()) std::abort();
            const auto& d = expected.value().digest;
            if (comparison_text(algo.value(), d, d).rfind(kMatch, 0) != 0) std::abort();
        }
    }
    return 0;
}
