// cert: reports, chains, requests, key matches and PKCS#12 files.
#include <unistd.h>

#include <string>

#include "actions/certificate.h"
#include "cli/commands.h"
#include "cli/io.h"

namespace tessara::cli {

namespace {

// Secret read for --p12. Its name "password" is the one given to with_secret in the spec below,
// and --password-file and --password-env are checked against it.
constexpr SecretSpec kP12Password = {.name = "password", .prompt = "PKCS#12 password: "};

// All option combinations are checked before anything is read. Then exactly one action runs, and
// with no mode flag the default is the full report of the first certificate.
CommandResult run_cert(const Args& args) {
    // The spec sets min_operands and max_operands to 1, so operand 0 is always present and can be
    // dereferenced.
    const std::string path(*args.operand(0));
    // "-" is standard input, as for the text inputs (./- names a file of that name).
    // A pipe named by path (<(...)) is read as secrets are, bounded and with a deadline.
    const CertSource source = path == "-" ? CertSource{.path = {}, .fd = STDIN_FILENO}
                                          : CertSource{.path = path, .readable = Readable::FileOrPipe};
    // Counts the mode flags, each bool adding 0 or 1. For example, --chain --p12 gives 2, which is
    // a usage error, and no flag gives 0, which falls through to the full report.
    int modes = 0;
    for (const char* mode : {"expiry", "all", "chain", "request", "match-key", "p12"}) modes += args.has(mode);
    if (modes > 1)
        return usage_error(args.command(), "choose one of --expiry, --all, --chain, --request, --match-key, --p12");
    if ((args.has("roots") || args.has("host")) && !args.has("chain"))
        return usage_error(args.command(), "--roots and --host go with --chain");
    // This is true only when --host was given with an empty value. An absent --host is an empty
    // optional and does not compare equal to "".
    if (args.text("host") == "") return usage_error(args.command(), "--host needs a host name");
    if ((args.has("password-file") || args.has("password-env")) && !args.has("p12"))
        return usage_error(args.command(), "--password-file and --password-env go with --p12");
    // An absent --roots or --host is passed as an empty string. The clock is read here so the
    // chain is judged against the current time.
    if (args.has("chain")) {
        return print_action(certificate_chain(source, std::string(args.text("roots").value_or("")),
                                              std::string(args.text("host").value_or("")), clock_now()));
    }
    // The mode check above allows at most one mode, so the order of these branches does not change
    // which action runs.
    if (args.has("request")) return print_action(certificate_request(source));
    if (auto key = args.text("match-key")) return print_action(certificate_key_match(source, std::string(*key)));
    if (args.has("p12")) {
        // Only the "-" source sets fd to standard input. A password file "-" would then need
        // standard input too, so the pair is refused before either is read.
        if (source.fd >= 0 && args.text("password-file") == "-")
            return usage_error(args.command(), "standard input cannot carry both the file and the password");
        auto password = read_secret(args, kP12Password);
        if (!password) return password.failure();
        return print_action(pkcs12_report(source, password.value()));
    }
    // --expiry and --all cannot both be set here. Neither one gives the full first-certificate
    // report.
    const CertReport report = args.has("expiry") ? CertReport::ExpiryOnly
                              : args.has("all")  ? CertReport::All
                                                 : CertReport::FullInfo;
    return print_action(certificate_report(source, report, clock_now()));
}

}  // namespace

std::vector<CommandSpec> cert_commands() {
    return {
        {.name = "cert",
         .operands = "PATH",
         .summary = "Report on certificates: one, every one, a chain, a request, a key match or PKCS#12.",
         .details =
             "Without options: the first certificate of a PEM (blocks found wherever they stand) or DER\n"
             "file: names, serial, validity, algorithms, the CA flag and alternative names, then the\n"
             "key, the signature algorithm, SHA-256 and SHA-1 fingerprints and a status line against\n"
             "the clock. PATH \"-\" reads standard input.\n"
             "--chain verifies the path from the file's leaf (its end-entity certificate, wherever it\n"
             "stands; the others are offered as intermediates) to a root of the system's (" +
             std::string(kSystemRoots) +
             ")\n"
             "or of --roots FILE, with OpenSSL's verifier; --host NAME adds the TLS-server purpose\n"
             "and the host name check.\n"
             "Exit status 1: a chain that does not verify, a request whose self-signature does not\n"
             "hold, a key that does not match, --expiry of a certificate expired or not yet valid.\n"
             "2: a file that cannot be read, a wrong PKCS#12 password.",
         .options = with_secret(
             "password",
             {{.name = "expiry", .help = "only Not Before, Not After and the status line"},
              {.name = "all", .help = "the full report of every certificate in the file"},
              {.name = "chain", .help = "list every certificate and verify the chain"},
              text_option("roots", "FILE",
                          "with --chain: trust the roots of this file instead of the system's"),
              text_option("host", "NAME", "with --chain: the host name the leaf must be for"),
              {.name = "request", .help = "PATH is a PKCS#10 request: its report and self-signature"},
              text_option("match-key", "KEY",
                          "whether the PEM key file KEY belongs to the certificate or request"),
              {.name = "p12", .help = "PATH is PKCS#12: its certificates and whether a key is inside"}}),
         .min_operands = 1,
         .max_operands = 1,
         .run = run_cert},
    };
}

}  // namespace tessara::cli
