#include "crypto/ssh_files.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "crypto/codec.h"
#include "crypto/key_codec.h"
#include "crypto/pem.h"

namespace tessara {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// The first field, up to a blank outside double quotes (options hold
// quoted commands with spaces; \" does not end a quote).
std::string_view quoted_field(std::string_view s) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if (!quoted && is_blank(s[i])) break;
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        }
    }
    return s.substr(0, i);
}

std::string_view word(std::string_view s) {
    auto end = std::find_if(s.begin(), s.end(), is_blank);
    return s.substr(0, std::size_t(end - s.begin()));
}

std::string shown(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (s.size() > 40) out += "...";
    return out;
}

// The key and comment after the type word; `rest` starts at the type.
Result<SshKeyLine> key_and_comment(std::string_view rest) {
    const std::string_view type = word(rest);
    rest = skip_blanks(rest.substr(type.size()));
    const std::string_view b64 = word(rest);
    rest = skip_blanks(rest.substr(b64.size()));
    if (b64.empty()) return fail("no key after '" + shown(type) + "'");
    auto blob = base64_decode(b64);
    if (!blob) return fail("invalid Base64 key: " + blob.error());
    auto key = ssh_public_from_blob(blob.value());
    if (!key) return key.failure();
    if (type != ssh_key_type_name(key.value().type))
        return fail("the key is " + std::string(ssh_key_type_name(key.value().type)) + ", not " +
                    shown(type));
    SshKeyLine line;
    line.key = std::move(key.value());
    if (!rest.empty() && rest.front() != '#') line.comment = std::string(rest);
    return line;
}

constexpr std::array<std::string_view, 22> kAuthorizedKeyOptions = {"agent-forwarding",
                                                                    "cert-authority",
                                                                    "command",
                                                                    "environment",
                                                                    "expiry-time",
                                                                    "from",
                                                                    "no-agent-forwarding",
                                                                    "no-port-forwarding",
                                                                    "no-pty",
                                                                    "no-user-rc",
                                                                    "no-x11-forwarding",
                                                                    "no-touch-required",
                                                                    "permitlisten",
                                                                    "permitopen",
                                                                    "port-forwarding",
                                                                    "principals",
                                                                    "pty",
                                                                    "restrict",
                                                                    "tunnel",
                                                                    "user-rc",
                                                                    "verify-required",
                                                                    "x11-forwarding"};

bool looks_like_options(std::string_view prefix) {
    std::string first(prefix.substr(0, prefix.find_first_of(",=")));
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kAuthorizedKeyOptions.begin(), kAuthorizedKeyOptions.end(), first) !=
           kAuthorizedKeyOptions.end();
}

bool match_pattern(std::string_view s, std::string_view p) {
    // Iterative glob with one backtrack point: linear enough for the short
    // patterns of these files, and never recursive on hostile input.
    std::size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++si;
            ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// A quoted option value: "value" with \" inside; nothing when unquoted.
std::optional<std::string> dequote(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') ++i;
        out += s[i];
    }
    if (i >= s.size()) return std::nullopt;
    s.remove_prefix(i + 1);
    return out;
}

using BioPtr = std::unique_ptr<BIO, OsslFree<BIO_free_all>>;

BioPtr read_bio(std::string_view text) { return BioPtr(BIO_new_mem_buf(text.data(), int(text.size()))); }

Result<SecretString> bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size < 0) return fail(openssl_error());
    return SecretString(std::string_view(data, std::size_t(size)));
}

int passphrase_callback(char* buf, int size, int, void* user) {
    const auto* pass = static_cast<const std::string_view*>(user);
    if (pass->size() > std::size_t(size)) return -1;
    std::copy(pass->begin(), pass->end(), buf);
    return int(pass->size());
}

}  // namespace

Result<SshKeyLine> parse_ssh_key_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string_view rest = skip_blanks(text);
    if (rest.empty() || rest.front() == '#') return missing("blank line or comment");
    std::string marker;
    if (rest.front() == '@') {
        marker = std::string(word(rest));
        rest = skip_blanks(rest.substr(marker.size()));
    }
    if (ssh_key_type_named(word(rest)) && marker.empty()) return key_and_comment(rest);
    const std::string_view prefix = quoted_field(rest);
    rest = skip_blanks(rest.substr(prefix.size()));
    if (!ssh_key_type_named(word(rest))) {
        const std::string_view first = word(text.substr(text.size() - skip_blanks(text).size()));
        return fail(rest.empty() && prefix == first ? "unknown key type '" + shown(first) + "'"
                                                    : "no key type after '" + shown(prefix) + "'");
    }
    auto line = key_and_comment(rest);
    if (!line) return line;
    line.value().marker = std::move(marker);
    line.value().prefix = std::string(prefix);
    line.value().hashed_hosts = prefix.starts_with("|1|");
    line.value().prefix_is_options =
        !line.value().hashed_hosts && line.value().marker.empty() && looks_like_options(prefix);
    return line;
}

std::string_view ssh_key_line_label(const SshKeyLine& line) {
    return line.comment.empty() ? std::string_view(line.prefix) : std::string_view(line.comment);
}

bool is_rfc4716(std::string_view text) {
    return text.find("---- BEGIN SSH2 PUBLIC KEY ----") != std::string_view::npos;
}

Result<Rfc4716Key> parse_rfc4716(std::string_view text) {
    constexpr std::string_view kBegin = "---- BEGIN SSH2 PUBLIC KEY ----";
    constexpr std::string_view kEnd = "---- END SSH2 PUBLIC KEY ----";
    const auto begin = text.find(kBegin);
    if (begin == std::string_view::npos) return fail("not an RFC 4716 public key");
    std::string_view rest = text.substr(begin + kBegin.size());
    // What follows BEGIN on its own line is not part of the block.
    const auto first_eol = rest.find('\n');
    rest = first_eol == std::string_view::npos ? std::string_view{} : rest.substr(first_eol + 1);
    Rfc4716Key out;
    std::string body;
    std::string header;
    bool continued = false;
    bool in_headers = true;
    bool ended = false;
    while (!rest.empty()) {
        auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) line.remove_suffix(1);
        if (line.starts_with(kEnd)) {
            ended = true;
            break;
        }
        if (in_headers && (continued || line.find(':') != std::string_view::npos)) {
            continued = line.ends_with('\\');
            header += line.substr(0, line.size() - (continued ? 1 : 0));
            if (!continued) {
                const auto colon = header.find(':');
                std::string tag = header.substr(0, colon);
                std::transform(tag.begin(), tag.end(), tag.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                std::string_view value = skip_blanks(std::string_view(header).substr(colon + 1));
                if (tag == "comment") {
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                        value = value.substr(1, value.size() - 2);
                    out.comment = std::string(value);
                }
                header.clear();
            }
            continue;
        }
        in_headers = false;
        body += line;
    }
    if (!ended) return fail("the RFC 4716 block has no END line");
    auto blob = base64_decode(body);
    if (!blob) return fail("invalid Base64 key: " + blob.error());
    auto key = ssh_public_from_blob(blob.value());
    if (!key) return key.failure();
    out.key = std::move(key.value());
    return out;
}

std::string write_rfc4716(const SshPublicKey& key, std::string_view comment) {
    std::string out = "---- BEGIN SSH2 PUBLIC KEY ----\n";
    if (!comment.empty()) {
        // A header line holds at most 72 bytes; a longer one goes on over
        // lines ended by a backslash, never cut inside a UTF-8 character.
        std::string header = "Comment: \"";
        header.append(comment).append("\"");
        std::string_view rest = header;
        while (rest.size() > 72) {
            std::size_t cut = 71;
            while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
            // 71 bytes that continue a character are no UTF-8 to keep whole.
            if (cut == 0) cut = 71;
            out.append(rest.substr(0, cut)).append("\\\n");
            rest.remove_prefix(cut);
        }
        out.append(rest).append("\n");
    }
    const std::string b64 = base64_encode(key.blob);
    for (std::size_t at = 0; at < b64.size(); at += 70) out.append(b64.substr(at, 70)).append("\n");
    out += "---- END SSH2 PUBLIC KEY ----\n";
    return out;
}

bool ssh_match_pattern_list(std::string_view text, std::string_view patterns) {
    bool matched = false;
    while (true) {
        const auto comma = patterns.find(',');
        std::string_view pattern = patterns.substr(0, comma);
        const bool negated = pattern.starts_with('!');
        if (negated) pattern.remove_prefix(1);
        if (match_pattern(text, pattern)) {
            if (negated) return false;
            matched = true;
        }
        if (comma == std::string_view::npos) break;
        patterns.remove_prefix(comma + 1);
    }
    return matched;
}

std::optional<std::int64_t> parse_ssh_time(std::string_view text) {
    bool utc = false;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        utc = true;
        text.remove_suffix(1);
    }
    if ((text.size() != 8 && text.size() != 12 && text.size() != 14) ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(4, 2) - 1;
    tm.tm_mday = number(6, 2);
    if (text.size() >= 12) {
        tm.tm_hour = number(8, 2);
        tm.tm_min = number(10, 2);
    }
    if (text.size() == 14) tm.tm_sec = number(12, 2);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    tm.tm_isdst = -1;
    const std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
    if (t == std::time_t(-1)) return std::nullopt;
    return std::int64_t(t);
}

std::string format_ssh_time(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

AllowedSigners parse_allowed_signers(std::string_view text) {
    AllowedSigners out;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        ++number;
        while (!line.empty() && (line.back() == '\r' || is_blank(line.back()))) line.remove_suffix(1);
        line = skip_blanks(line);
        if (line.empty() || line.front() == '#') continue;
        auto problem = [&](const std::string& why) {
            out.problems.push_back("line " + std::to_string(number) + ": " + why);
        };
        AllowedSigner signer;
        signer.line = number;
        if (line.front() == '"') {
            auto quoted = dequote(line);
            if (!quoted) {
                problem("unterminated quote in the principals");
                continue;
            }
            signer.principals = std::move(*quoted);
        } else {
            signer.principals = std::string(word(line));
            line.remove_prefix(signer.principals.size());
        }
        line = skip_blanks(line);
        if (!ssh_key_type_named(word(line))) {
            std::string_view options = quoted_field(line);
            line = skip_blanks(line.substr(options.size()));
            bool bad = false;
            while (!options.empty() && !bad) {
                auto take = [&](std::string_view name) {
                    if (options.size() < name.size() ||
                        strncasecmp(options.data(), name.data(), name.size()) != 0)
                        return false;
                    options.remove_prefix(name.size());
                    return true;
                };
                if (take("cert-authority")) {
                    signer.cert_authority = true;
                } else if (const int which = take("namespaces=")     ? 0
                                             : take("valid-after=")  ? 1
                                             : take("valid-before=") ? 2
                                                                     : -1;
                           which >= 0) {
                    auto value = dequote(options);
                    if (!value) {
                        problem("option value without its quotes");
                        bad = true;
                        break;
                    }
                    if (which == 0) {
                        signer.namespaces = std::move(*value);
                    } else {
                        auto time = parse_ssh_time(*value);
                        if (!time) {
                            problem("invalid time '" + shown(*value) + "'");
                            bad = true;
                            break;
                        }
                        (which == 1 ? signer.valid_after : signer.valid_before) = *time;
                    }
                } else {
                    problem("unknown option '" + shown(options.substr(0, options.find(','))) + "'");
                    bad = true;
                    break;
                }
                if (!options.empty()) {
                    if (options.front() != ',') {
                        problem("bad options");
                        bad = true;
                        break;
                    }
                    options.remove_prefix(1);
                }
            }
            if (bad) continue;
        }
        auto key = key_and_comment(line);
        if (!key) {
            problem(key.error());
            continue;
        }
        signer.key = std::move(key.value().key);
        out.signers.push_back(std::move(signer));
    }
    return out;
}

bool is_pem_private(std::string_view text) {
    for (std::string_view label : {"-----BEGIN PRIVATE KEY-----", "-----BEGIN ENCRYPTED PRIVATE KEY-----",
                                   "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----"})
        if (text.find(label) != std::string_view::npos) return true;
    return false;
}

bool is_pem_private_encrypted(std::string_view text) {
    return text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           text.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

bool is_pem_public(std::string_view text) {
    return text.find("-----BEGIN PUBLIC KEY-----") != std::string_view::npos ||
           text.find("-----BEGIN RSA PUBLIC KEY-----") != std::string_view::npos;
}

Result<PkeyPtr> read_pem_private(std::string_view text, std::string_view passphrase) {
    ErrorQueueGuard guard;
    const bool encrypted = is_pem_private_encrypted(text);
    if (encrypted && passphrase.empty()) return missing("The key is protected by a passphrase");
    BioPtr bio = read_bio(text);
    if (!bio) return fail(openssl_error());
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback, &passphrase));
    if (!key) {
        const std::string why = openssl_error("unreadable key");
        if (encrypted) return refused("Wrong passphrase, or the key file is damaged");
        return fail("invalid PEM private key: " + why);
    }
    return key;
}

Result<PkeyPtr> read_pem_public(std::string_view text) {
    ErrorQueueGuard guard;
    if (text.find("-----BEGIN RSA PUBLIC KEY-----") != std::string_view::npos) return parse_rsa_public(text);
    BioPtr bio = read_bio(text);
    if (!bio) return fail(openssl_error());
    PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return fail("invalid PEM public key: " + openssl_error("unreadable key"));
    return key;
}

Result<SecretString> write_pkcs8_private(EVP_PKEY* key, std::string_view passphrase) {
    ErrorQueueGuard guard;
    BioPtr bio(BIO_new(BIO_s_secmem()));
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key, cipher,
                                              passphrase.empty() ? nullptr : passphrase.data(),
                                              int(passphrase.size()), nullptr, nullptr) != 1)
        return fail("Writing the key failed: " + openssl_error());
    return bio_text(bio.get());
}

Result<SecretString> write_traditional_private(EVP_PKEY* key, std::string_view passphrase) {
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519) return write_pkcs8_private(key, passphrase);
    ErrorQueueGuard guard;
    BioPtr bio(BIO_new(BIO_s_secmem()));
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_128_cbc();
    std::string_view pass = passphrase;
    if (!bio ||
        PEM_write_bio_PrivateKey_traditional(
            bio.get(), key, cipher,
            passphrase.empty() ? nullptr : reinterpret_cast<unsigned char*>(const_cast<char*>(pass.data())),
            int(pass.size()), nullptr, nullptr) != 1)
        return fail("Writing the key failed: " + openssl_error());
    return bio_text(bio.get());
}

Result<std::string> write_pem_public(EVP_PKEY* key, bool pkcs1) {
    ErrorQueueGuard guard;
    if (pkcs1 && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        SecretBytes der;
        if (!rsa_public_der(key, der)) return fail("Writing the key failed: " + openssl_error());
        SecretString out;
        append_pem(out, "RSA PUBLIC KEY", der);
        return std::string(out.view());
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1)
        return fail("Writing the key failed: " + openssl_error());
    auto text = bio_text(bio.get());
    if (!text) return text.failure();
    return std::string(text.value().view());
}

}  // namespace tessara
