#include "actions/age.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "base/text.h"
#include "crypto/age_keys.h"

namespace tessara {

namespace {

constexpr std::size_t kMaxKeyFile = 1 << 20;
// Texts the window holds: a field takes 1 MiB, its armored form a third more.
constexpr std::size_t kMaxText = 16 << 20;

std::string line_prefix(std::string_view where, std::size_t line) {
    std::string out;
    if (!where.empty()) {
        out += '\'';
        out += where;
        out += "' ";
    }
    out += "line ";
    out += std::to_string(line);
    out += ": ";
    return out;
}

// The first word of a line as an error may show it: bounded, made visible.
std::string first_word(std::string_view line) {
    std::string word(line.substr(0, std::min(line.find_first_of(" \t"), std::size_t(40))));
    return visible_controls(word);
}

template <class Each>
Status for_each_line(std::string_view text, Each&& each) {
    std::size_t number = 0;
    while (!text.empty() || number == 0) {
        ++number;
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        line = trim_unicode_whitespace(line);
        if (line.empty() || line.starts_with('#')) {
            if (text.empty()) break;
            continue;
        }
        if (auto done = each(line, number); !done) return done;
        if (text.empty()) break;
    }
    return ok_status();
}

Error file_error(const std::string& path, const Error& error, std::string_view what) {
    return error.prefixed(std::string(what) + " '" + path + "': ");
}

std::string plural_bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Counts what passes, for the status line.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteSink& inner) : inner_(inner) {}
    Status write(std::span<const std::uint8_t> bytes) override {
        count += bytes.size();
        return inner_.write(bytes);
    }
    std::uint64_t count = 0;

private:
    ByteSink& inner_;
};

std::string name_of(const AgeInputFile& in) { return in.fd >= 0 ? std::string("standard input") : in.path; }
std::string name_of(const AgeOutputFile& out) {
    return out.fd >= 0 ? std::string("standard output") : out.path;
}

enum class Way { Encrypt, Decrypt };

// Opens both ends, runs the work between them, and puts a file output in
// place only when the work succeeded.
ActionResult run_file(const AgeInputFile& in, const AgeOutputFile& out, Way way,
                      const std::function<Status(ByteSource&, ByteSink&)>& work) {
    if (in.fd < 0 && in.path.empty()) return missing("Input file required");
    if (out.fd < 0 && out.path.empty()) return missing("Output file required");
    if (in.fd < 0 && out.fd < 0 && same_destination(in.path, out.path))
        return fail("The output file cannot be the input file");
    Fd owned;
    std::uint64_t size = 0;
    int in_fd = in.fd;
    if (in_fd < 0) {
        auto opened = open_for_reading(in.path, size, in.readable);
        if (!opened) return file_error(in.path, opened.failure(), "Failed to read");
        owned.adopt(opened.value());
        in_fd = owned.get();
    }
    FdSource source(in_fd, size > 0 ? std::optional(size) : std::nullopt);
    std::unique_ptr<StagedFile> staged;
    std::optional<FdSink> stream;
    if (out.fd < 0) {
        auto created = StagedFile::create(out.path, way == Way::Decrypt ? Secrecy::Secret : Secrecy::Plain,
                                          out.existing);
        if (!created) return file_error(out.path, created.failure(), "Write");
        staged = std::move(created).value();
    } else {
        stream.emplace(out.fd);
    }
    CountingSink counted(staged ? static_cast<ByteSink&>(*staged) : *stream);
    if (auto done = work(source, counted); !done) {
        // A staged file goes with `staged`: no partial plaintext is ever
        // left under the output's name. A stream cannot be taken back.
        if (stream && counted.count > 0 && way == Way::Decrypt) {
            Error told = done.failure();
            told.text += " (the output is truncated: " + plural_bytes(counted.count) +
                         " were written before the failure)";
            return told;
        }
        return done.failure();
    }
    if (staged) {
        if (auto committed = staged->commit(); !committed)
            return file_error(out.path, committed.failure(), "Write");
    }
    ActionOutput output;
    output.text =
        SecretString(std::string(way == Way::Encrypt ? "Encrypted '" : "Decrypted '") + name_of(in) +
                     "' to '" + name_of(out) + "' (" + plural_bytes(counted.count) + ")");
    output.status = std::string(way == Way::Encrypt ? "Encrypted to " : "Decrypted to ") + name_of(out);
    return output;
}

}  // namespace

Result<AgeRecipients> parse_age_recipients(std::string_view lines, std::string_view where) {
    AgeRecipients out;
    auto parsed = for_each_line(lines, [&](std::string_view line, std::size_t number) -> Status {
        if (line.starts_with("age1")) {
            auto key = parse_age_recipient(line);
            if (!key) return fail(line_prefix(where, number) + key.error());
            out.push_back(x25519_recipient(key.value()));
            return ok_status();
        }
        const std::string word = first_word(line);
        if (word == "ssh-ed25519" || word == "ssh-rsa") {
            auto key = parse_ssh_public_line(line);
            if (!key) return fail(line_prefix(where, number) + key.error());
            auto recipient = ssh_recipient(std::move(key.value().key));
            if (!recipient) return fail(line_prefix(where, number) + recipient.error());
            out.push_back(std::move(recipient).value());
            return ok_status();
        }
        // Other SSH key types (ECDSA, DSA, security keys) have no age recipient.
        const bool ssh = ssh_key_type_named(word) || word.starts_with("ssh-") || word.starts_with("sk-") ||
                         word.starts_with("ecdsa-");
        std::string told = line_prefix(where, number);
        told += ssh ? "unsupported key type '" : "unsupported recipient type '";
        told += word;
        told += '\'';
        return fail(std::move(told));
    });
    if (!parsed) return parsed.failure();
    return out;
}

Result<AgeRecipients> read_age_recipients(const std::string& path) {
    auto text = read_regular_file(path, kMaxKeyFile);
    if (!text) return file_error(path, text.failure(), "Failed to read");
    auto parsed = parse_age_recipients(text.value().view(), path);
    if (parsed && parsed.value().empty()) return fail("No recipients in '" + path + "'");
    return parsed;
}

Result<AgeIdentities> parse_age_identities(std::string_view text, std::string_view where, KeyPassphrase ask) {
    AgeIdentities out;
    if (is_openssh_private(text)) {
        auto identity = ssh_identity(text, std::move(ask));
        if (!identity) {
            std::string told = "SSH identity";
            if (!where.empty()) {
                told += " '";
                told += where;
                told += '\'';
            }
            told += ": ";
            told += identity.error();
            return fail(std::move(told));
        }
        out.push_back(std::move(identity).value());
        return out;
    }
    auto parsed = for_each_line(text, [&](std::string_view line, std::size_t number) -> Status {
        if (line.starts_with("AGE-SECRET-KEY-1")) {
            auto key = parse_age_identity(line);
            if (!key) return fail(line_prefix(where, number) + key.error());
            out.push_back(x25519_identity(std::move(key).value()));
            return ok_status();
        }
        if (line.starts_with("AGE-SECRET-KEY-PQ-1"))
            return fail(line_prefix(where, number) + "post-quantum identities are not supported");
        if (line.starts_with("-----BEGIN"))
            return fail(
                line_prefix(where, number) +
                "of SSH keys, only OpenSSH private key files (-----BEGIN OPENSSH PRIVATE KEY-----) are read");
        return fail(line_prefix(where, number) + "not an age identity");
    });
    if (!parsed) return parsed.failure();
    if (out.empty())
        return fail(where.empty() ? std::string("No identities")
                                  : "No identities in '" + std::string(where) + "'");
    return out;
}

Result<AgeIdentities> read_age_identities(const std::string& path, KeyPassphrase ask) {
    auto text = read_regular_file(path, kMaxKeyFile);
    if (!text) return file_error(path, text.failure(), "Failed to read");
    return parse_age_identities(text.value().view(), path, std::move(ask));
}

Result<AgeRecipients> gather_age_recipients(const AgeRecipientInputs& inputs) {
    AgeRecipients all;
    for (const std::string& text : inputs.texts) {
        auto parsed = parse_age_recipients(text);
        if (!parsed) return parsed.failure();
        for (auto& r : parsed.value()) all.push_back(std::move(r));
    }
    for (const std::string& path : inputs.files) {
        auto parsed = read_age_recipients(path);
        if (!parsed) return parsed.failure();
        for (auto& r : parsed.value()) all.push_back(std::move(r));
    }
    if (all.empty()) return missing("Recipient required");
    return all;
}

ActionResult age_encrypt_file(const AgeRecipients& recipients, const AgeInputFile& in, bool armor,
                              const AgeOutputFile& out, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (recipients.empty()) return missing("Recipient required");
        return run_file(in, out, Way::Encrypt, [&](ByteSource& source, ByteSink& sink) {
            return age_encrypt(recipients, source, sink, armor, progress);
        });
    });
}

ActionResult age_decrypt_file(const AgeIdentities& identities, const AgeInputFile& in,
                              const AgeOutputFile& out, const Progress& progress) {
    return guard_memory([&]() -> ActionResult {
        if (identities.empty()) return missing("Identity required");
        return run_file(in, out, Way::Decrypt, [&](ByteSource& source, ByteSink& sink) {
            return age_decrypt(identities, source, sink, progress);
        });
    });
}

ActionResult age_encrypt_text(const AgeRecipients& recipients, std::string_view text) {
    return guard_memory([&]() -> ActionResult {
        if (recipients.empty()) return missing("Recipient required");
        if (text.empty()) return missing("Input required");
        MemorySource in(text);
        MemorySink out;
        out.limit = kMaxText;
        if (auto done = age_encrypt(recipients, in, out, true); !done) return done.failure();
        return ActionOutput{.text = std::move(out.out)};
    });
}

ActionResult age_decrypt_text(const AgeIdentities& identities, std::string_view file) {
    return guard_memory([&]() -> ActionResult {
        if (identities.empty()) return missing("Identity required");
        if (trim_unicode_whitespace(file).empty()) return missing("Input required");
        MemorySource in(file);
        MemorySink out;
        out.limit = kMaxText;
        if (auto done = age_decrypt(identities, in, out); !done) return done.failure();
        return ActionOutput{.text = std::move(out.out), .secret = true};
    });
}

ActionResult age_generate_identity() {
    return guard_memory([&]() -> ActionResult {
        auto key = generate_age_x25519();
        if (!key) return key.failure();
        // RFC 3339 in local time, as age-keygen writes it: "Z" for UTC.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        std::string created(stamp);
        const long offset = local.tm_gmtoff;
        if (offset == 0) {
            created += "Z";
        } else {
            char zone[24];
            const long minutes = (offset < 0 ? -offset : offset) / 60;
            std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                          minutes % 60);
            created += zone;
        }
        ActionOutput output;
        output.text = age_identity_file(key.value(), created);
        output.secret = true;
        output.status = "Public key: " + age_recipient_text(key.value().public_key);
        return output;
    });
}

ActionResult age_recipients_of(std::string_view identity_file) {
    return guard_memory([&]() -> ActionResult {
        if (trim_unicode_whitespace(identity_file).empty()) return missing("Identity required");
        std::string lines;
        auto parsed = for_each_line(identity_file, [&](std::string_view line, std::size_t number) -> Status {
            auto key = parse_age_identity(line);
            if (!key)
                return fail(line_prefix({}, number) +
                            (line.starts_with("AGE-SECRET-KEY-1") ? key.error() : "not an age identity"));
            lines += age_recipient_text(key.value().public_key) + "\n";
            return ok_status();
        });
        if (!parsed) return parsed.failure();
        if (lines.empty()) return fail("No identities");
        return ActionOutput{.text = SecretString(lines)};
    });
}

ActionResult age_recipients_of_file(const std::string& path) {
    auto text = read_regular_file(path, kMaxKeyFile);
    if (!text) return file_error(path, text.failure(), "Failed to read");
    return age_recipients_of(text.value().view());
}

}  // namespace tessara
