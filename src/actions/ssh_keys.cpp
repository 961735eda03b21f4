#include "actions/ssh_keys.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "crypto/ssh_files.h"
#include "crypto/ssh_fingerprint.h"
#include "platform/files.h"

namespace tessara {

namespace {

std::string type_text(const SshPublicKey& key) {
    std::string text = ssh_key_type_label(key.type);
    text.append(" (").append(ssh_key_type_name(key.type)).append("), ").append(std::to_string(key.bits)).append(" bits");
    return text;
}

// The two blocks of ssh-keygen -l -v and -l -E md5 -v.
Result<std::string> fingerprint_blocks(const SshPublicKey& key, std::string_view label) {
    std::string out;
    for (SshFingerprintHash hash : {SshFingerprintHash::Sha256, SshFingerprintHash::Md5}) {
        auto line = ssh_fingerprint_line(key, label, hash);
        if (!line) return line;
        auto art = ssh_randomart(key, hash);
        if (!art) return art;
        out.append(line.value()).append("\n").append(art.value());
    }
    return out;
}

struct Described {
    std::string format;
    std::string comment;
    bool comment_known = true;
};

Result<std::string> key_entry(const SshPublicKey& key, const Described& d, std::string_view extra = {}) {
    std::string out = "Format: " + d.format + "\n";
    out.append("Key: ").append(type_text(key)).append("\n");
    out.append("Comment: ").append(!d.comment_known ? "(protected with the key)" : d.comment.empty() ? "(none)" : d.comment);
    out.append("\n").append(extra).append("\n");
    auto blocks = fingerprint_blocks(key, d.comment);
    if (!blocks) return blocks;
    return out + blocks.value();
}

bool is_symlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<SecretString> private_text_for(const SshPrivateKey& key, bool openssh, bool pkcs8, std::string_view passphrase,
                                      std::uint32_t rounds) {
    if (openssh) return write_openssh_private(key, passphrase, rounds);
    return pkcs8 ? write_pkcs8_private(key.pkey.get(), passphrase)
                 : write_traditional_private(key.pkey.get(), passphrase);
}

// One key of a file of lines, after its "Line N: " header.
Result<std::string> entry_for_line(const SshKeyLine& line) {
    std::string out = line.prefix.empty()      ? "public key line"
                      : line.prefix_is_options ? "authorized_keys line"
                                               : "known_hosts line";
    out.append("\nKey: ").append(type_text(line.key)).append("\n");
    out.append("Comment: ").append(line.comment.empty() ? "(none)" : line.comment).append("\n");
    if (!line.marker.empty()) out.append("Marker: ").append(line.marker).append("\n");
    if (!line.prefix.empty()) {
        out.append(line.prefix_is_options ? "Options: " : "Hosts: ").append(line.prefix);
        if (line.hashed_hosts) out.append(" (hashed)");
        out.append("\n");
    }
    // ssh-keygen shows the options or host names where the comment would be.
    auto blocks = fingerprint_blocks(line.key, ssh_key_line_label(line));
    if (!blocks) return blocks;
    return out + "\n" + blocks.value();
}

ActionResult inspect_lines(std::string_view text) {
    std::string out;
    std::size_t number = 0;
    std::size_t keys = 0;
    std::size_t problems = 0;
    std::size_t unshown = 0;
    std::string first_problem;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        ++number;
        auto parsed = parse_ssh_key_line(line);
        if (parsed.missing_input()) continue;
        if (keys + problems >= kMaxSshReportKeys) {
            ++unshown;
            continue;
        }
        if (!out.empty()) out += "\n";
        out.append("Line ").append(std::to_string(number)).append(": ");
        if (!parsed) {
            ++problems;
            if (first_problem.empty()) first_problem = parsed.error();
            out.append("not a key: ").append(parsed.error()).append("\n");
            continue;
        }
        ++keys;
        auto entry = entry_for_line(parsed.value());
        if (!entry) return entry.failure();
        out.append(entry.value());
    }
    if (keys == 0 && problems == 0) return missing("Key required");
    // Nothing in the text is a key: an error, not a report.
    if (keys == 0 && problems == 1) return fail("Not a key: " + first_problem);
    if (unshown > 0) out.append("\n… ").append(std::to_string(unshown)).append(" more lines not shown\n");
    std::string summary = std::to_string(keys) + (keys == 1 ? " key" : " keys");
    if (problems > 0) summary += ", " + std::to_string(problems) + (problems == 1 ? " line" : " lines") + " not keys";
    return ActionOutput{.text = SecretString(out), .status = summary};
}

}  // namespace

Result<SshKeyChoice> ssh_key_choice(std::string_view family, std::optional<std::uint64_t> bits) {
    if (family == "ed25519") {
        if (bits && *bits != 256) return fail("Ed25519 keys have 256 bits (got " + std::to_string(*bits) + ")");
        return SshKeyChoice{SshKeyType::Ed25519, 256};
    }
    if (family == "ecdsa") {
        const std::uint64_t b = bits.value_or(256);
        if (b == 256) return SshKeyChoice{SshKeyType::EcdsaP256, 256};
        if (b == 384) return SshKeyChoice{SshKeyType::EcdsaP384, 384};
        if (b == 521) return SshKeyChoice{SshKeyType::EcdsaP521, 521};
        return fail("ECDSA keys have 256, 384 or 521 bits (got " + std::to_string(b) + ")");
    }
    if (family == "rsa") {
        const std::uint64_t b = bits.value_or(3072);
        if (b < 2048) return fail("RSA keys below 2048 bits are refused (got " + std::to_string(b) + ")");
        if (b > kMaxSshRsaBits)
            return fail("RSA keys above " + std::to_string(kMaxSshRsaBits) + " bits are refused (got " +
                        std::to_string(b) + ")");
        return SshKeyChoice{SshKeyType::Rsa, unsigned(b)};
    }
    return fail("unknown SSH key type '" + std::string(family) + "' (expected ed25519, ecdsa or rsa)");
}

std::string default_ssh_comment() {
    std::string user;
    std::array<char, 1024> buf{};
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) user = found->pw_name;
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) != 0) host[0] = 0;
    return user + "@" + host.data();
}

Result<SshGeneratedKey> generate_ssh_keypair(const SshKeygenRequest& request) {
    auto key = generate_ssh_key(request.choice.type, request.choice.bits, request.comment);
    if (!key) return key.failure();
    auto text = write_openssh_private(key.value(), request.passphrase, request.rounds);
    if (!text) return text.failure();
    auto fp = ssh_fingerprint_line(key.value().pub, request.comment);
    if (!fp) return fp.failure();
    return SshGeneratedKey{std::move(text.value()), format_ssh_public_line(key.value().pub, request.comment) + "\n",
                           std::move(fp.value())};
}

SecretString ssh_keypair_text(const SshGeneratedKey& key) {
    SecretString text;
    text.append(key.fingerprint);
    text.append("\n\n=== PUBLIC KEY (.pub) ===\n");
    text.append(key.public_line);
    text.append("\n=== PRIVATE KEY ===\n");
    text.append(key.private_text.view());
    return text;
}

Status save_ssh_keypair(const SshGeneratedKey& key, const std::string& private_path, bool replace) {
    const std::string public_path = private_path + ".pub";
    for (const std::string* path : {&private_path, &public_path}) {
        if (is_symlink(*path))
            return fail("Write '" + *path + "': is a symbolic link; a key is never written through one");
    }
    const std::array<FileWrite, 2> files = {{
        {private_path, key.private_text.view(), Secrecy::Secret},
        {public_path, key.public_line, Secrecy::Plain},
    }};
    std::size_t failed = 0;
    if (Status written = write_files(files, replace ? Existing::Replace : Existing::Refuse, failed); !written)
        return written.failure().prefixed("Write '" + files[failed].path + "': ");
    return ok_status();
}

Result<SecretString> read_ssh_key_file(const std::string& path) {
    auto text = read_regular_file(path, kMaxSshKeyFileBytes);
    if (!text) return text.failure().prefixed("Read '" + path + "': ");
    return text;
}

bool ssh_private_text_encrypted(std::string_view text) {
    if (is_openssh_private(text)) {
        auto info = inspect_openssh_private(text);
        return info && info.value().encrypted();
    }
    return is_pem_private_encrypted(text);
}

Result<SshPrivateKey> read_ssh_private_text(std::string_view text, std::string_view passphrase) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Key required");
    if (is_openssh_private(text)) return read_openssh_private(text, passphrase);
    if (is_pem_private(text)) {
        auto pkey = read_pem_private(text, passphrase);
        if (!pkey) return pkey.failure();
        return ssh_private_from_pkey(std::move(pkey.value()), "");
    }
    return fail("Not a private key (OpenSSH, PKCS#8 or PEM)");
}

Result<SshPublicKey> read_ssh_public_text(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Key required");
    if (is_openssh_private(text)) {
        auto info = inspect_openssh_private(text);
        if (!info) return info.failure();
        return std::move(info.value().pub);
    }
    if (is_rfc4716(text)) {
        auto block = parse_rfc4716(text);
        if (!block) return block.failure();
        return std::move(block.value().key);
    }
    if (is_pem_public(text)) {
        auto pkey = read_pem_public(text);
        if (!pkey) return pkey.failure();
        return ssh_public_from_pkey(pkey.value().get());
    }
    if (is_pem_private(text)) {
        if (is_pem_private_encrypted(text)) return fail("The public key of a protected PEM key needs its passphrase");
        auto key = read_ssh_private_text(text, "");
        if (!key) return key.failure();
        return std::move(key.value().pub);
    }
    // The first line holding a key.
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        auto line = parse_ssh_key_line(rest.substr(0, eol));
        if (line) return std::move(line.value().key);
        if (!line.missing_input()) return fail("Not a key: " + line.error());
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    }
    return missing("Key required");
}

ActionResult inspect_ssh_text(std::string_view text, std::string_view pub_comment) {
    return guard_memory([&]() -> ActionResult {
        if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Key required");
        Result<std::string> entry = std::string();
        if (is_openssh_private(text)) {
            auto info = inspect_openssh_private(text);
            if (!info) return fail("Not a key: " + info.error());
            const OpenSshPrivateInfo& i = info.value();
            Described d;
            if (i.encrypted()) {
                d.format = "OpenSSH private key, protected by a passphrase (" + i.cipher + ", " + i.kdf + " " +
                           std::to_string(i.rounds) + " rounds)";
                d.comment = std::string(pub_comment);
                d.comment_known = !pub_comment.empty();
            } else {
                d.format = "OpenSSH private key, not protected by a passphrase";
                auto key = read_openssh_private(text, "");
                if (!key) return fail("Not a key: " + key.error());
                d.comment = key.value().comment;
            }
            entry = key_entry(i.pub, d);
        } else if (is_rfc4716(text)) {
            auto block = parse_rfc4716(text);
            if (!block) return fail("Not a key: " + block.error());
            entry = key_entry(block.value().key, {"RFC 4716 public key", block.value().comment});
        } else if (is_pem_private(text)) {
            const bool pkcs8 = text.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos ||
                               text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
            if (is_pem_private_encrypted(text))
                return fail("The key is protected by a passphrase; its PEM form hides the public key too "
                            "(convert it with its passphrase to read it)");
            auto key = read_ssh_private_text(text, "");
            if (!key) return fail("Not a key: " + key.error());
            entry = key_entry(key.value().pub, {pkcs8 ? "PKCS#8 private key" : "PEM private key", ""});
        } else if (is_pem_public(text)) {
            auto key = read_ssh_public_text(text);
            if (!key) return fail("Not a key: " + key.error());
            entry = key_entry(key.value(), {"PEM public key", ""});
        } else {
            return inspect_lines(text);
        }
        if (!entry) return entry.failure();
        return ActionOutput{.text = SecretString(entry.value())};
    });
}

ActionResult inspect_ssh_file(const std::string& path) {
    auto text = read_ssh_key_file(path);
    if (!text) return text.failure();
    std::string pub_comment;
    if (is_openssh_private(text.value()) && ssh_private_text_encrypted(text.value())) {
        // ssh-keygen takes the comment of PATH.pub; here only when it is the same key.
        auto info = inspect_openssh_private(text.value());
        auto pub = read_regular_file(path + ".pub", kMaxSshKeyFileBytes);
        if (info && pub) {
            auto line = parse_ssh_key_line(pub.value().view().substr(0, pub.value().view().find('\n')));
            if (line && line.value().key.blob == info.value().pub.blob) pub_comment = line.value().comment;
        }
    }
    return inspect_ssh_text(text.value(), pub_comment);
}

std::optional<SshConvertTarget> ssh_convert_target_named(std::string_view name) {
    if (name == "openssh") return SshConvertTarget::OpenSsh;
    if (name == "pkcs8") return SshConvertTarget::Pkcs8;
    if (name == "pem") return SshConvertTarget::Pem;
    if (name == "rfc4716") return SshConvertTarget::Rfc4716;
    if (name == "public") return SshConvertTarget::Public;
    return std::nullopt;
}

ActionResult convert_ssh_key(std::string_view text, SshConvertTarget to, std::string_view passphrase) {
    return guard_memory([&]() -> ActionResult {
        if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return missing("Key required");
        const bool is_private = is_openssh_private(text) || is_pem_private(text);
        std::string comment;
        if (is_rfc4716(text)) {
            auto block = parse_rfc4716(text);
            if (block) comment = block.value().comment;
        } else if (!is_private && !is_pem_public(text)) {
            auto line = parse_ssh_key_line(text.substr(0, text.find('\n')));
            if (line) comment = line.value().comment;
        }
        if (to == SshConvertTarget::Public || to == SshConvertTarget::Rfc4716 || !is_private) {
            SshPublicKey pub;
            if (is_private && !ssh_private_text_encrypted(text)) {
                auto key = read_ssh_private_text(text, "");
                if (!key) return key.failure();
                comment = key.value().comment;
                pub = std::move(key.value().pub);
            } else {
                auto key = read_ssh_public_text(text);
                if (!key) return key.failure();
                pub = std::move(key.value());
            }
            std::string out;
            if (to == SshConvertTarget::Public || to == SshConvertTarget::OpenSsh) {
                out = format_ssh_public_line(pub, comment) + "\n";
            } else if (to == SshConvertTarget::Rfc4716) {
                out = write_rfc4716(pub, comment);
            } else {
                auto pem = write_pem_public(pub.pkey.get(), to == SshConvertTarget::Pem);
                if (!pem) return pem.failure();
                out = std::move(pem.value());
            }
            return ActionOutput{.text = SecretString(out)};
        }
        auto key = read_ssh_private_text(text, passphrase);
        if (!key) return key.failure();
        auto out = private_text_for(key.value(), to == SshConvertTarget::OpenSsh, to == SshConvertTarget::Pkcs8,
                                    ssh_private_text_encrypted(text) ? passphrase : std::string_view{},
                                    kDefaultSshKdfRounds);
        if (!out) return out.failure();
        return ActionOutput{.text = std::move(out.value()), .secret = true};
    });
}

Result<SecretString> change_ssh_passphrase(std::string_view text, std::string_view old_passphrase,
                                           std::string_view new_passphrase, std::uint32_t rounds) {
    auto key = read_ssh_private_text(text, old_passphrase);
    if (!key) return key.failure();
    const bool openssh = is_openssh_private(text);
    const bool pkcs8 = text.find("-----BEGIN PRIVATE KEY-----") != std::string_view::npos ||
                       text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
    std::uint32_t kept_rounds = rounds;
    if (openssh) {
        auto info = inspect_openssh_private(text);
        if (info && info.value().encrypted() && rounds == kDefaultSshKdfRounds) kept_rounds = info.value().rounds;
    }
    return private_text_for(key.value(), openssh, pkcs8, new_passphrase, kept_rounds);
}

ActionResult change_ssh_passphrase_file(const std::string& path, std::string_view old_passphrase,
                                        std::string_view new_passphrase) {
    return guard_memory([&]() -> ActionResult {
        if (path.empty()) return missing("Key file required");
        auto text = read_ssh_key_file(path);
        if (!text) return text.failure();
        const bool had = ssh_private_text_encrypted(text.value());
        auto changed = change_ssh_passphrase(text.value(), old_passphrase, new_passphrase);
        if (!changed) return changed.failure();
        if (is_symlink(path)) return fail("Write '" + path + "': is a symbolic link; a key is never written through one");
        if (Status written = write_file({path, changed.value().view(), Secrecy::Secret}); !written)
            return written.failure().prefixed("Write '" + path + "': ");
        const char* what = new_passphrase.empty() ? "Passphrase removed" : had ? "Passphrase changed" : "Passphrase added";
        return ActionOutput{.text = SecretString(std::string(what) + ": " + path), .status = what};
    });
}

}  // namespace tessara
