// Authenticator export payloads from QR codes anyone may show: the migration
// reader must answer with accounts or an error text, whatever the bytes, and
// every usable account it gives must make a link that reads back; an
// unusable one says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "crypto/migration.h"
#include "crypto/otpauth.h"

namespace {

void check(const tessara::Result<std::vector<tessara::MigrationAccount>>& parsed) {
    if (!parsed) {
        if (!parsed.error().starts_with("Invalid migration export: ") && parsed.error() != "Out of memory") {
            std::abort();
        }
        return;
    }
    if (parsed.value().empty()) std::abort();
    for (const tessara::MigrationAccount& account : parsed.value()) {
        if (!account.unusable.empty()) continue;
        const tessara::OtpauthLink& link = account.link;
        if (link.secret.empty()) std::abort();
        auto back = tessara::parse_otpauth(tessara::otpauth_link_text(link));
        if (!back || back.value().secret.view() != link.secret.view() || back.value().issuer != link.issuer ||
            back.value().account != link.account || back.value().counter != link.counter) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(tessara::parse_migration_payload(std::span(data, size)));
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(tessara::parse_migration_link("otpauth-migration://offline?data=" + text));
    return 0;
}
