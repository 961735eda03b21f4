/*
 * Reads SSH wire values by moving a cursor through a borrowed byte span. Every read first calls
 * need, which latches the reader into a failed state, so later reads return zero, empty or
 * nullptr. An mpint is checked for sign and minimal encoding before its leading zero byte is
 * stripped. The writer's mpint turns a BIGNUM into bytes and passes them to mpint_bytes.
 */
#include "crypto/ssh_wire.h"

namespace tessara {

bool SshReader::need(std::size_t n) {
    // Written as a subtraction so a huge n cannot wrap. at_ never exceeds the size, since only
    // need-checked reads advance it.
    if (!ok_ || bytes_.size() - at_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t SshReader::u8() {
    if (!need(1)) return 0;
    return bytes_[at_++];
}

std::uint32_t SshReader::u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | bytes_[at_++];
    return v;
}

std::uint64_t SshReader::u64() {
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | bytes_[at_++];
    return v;
}

std::span<const std::uint8_t> SshReader::raw(std::size_t n) {
    if (!need(n)) return {};
    auto out = bytes_.subspan(at_, n);
    at_ += n;
    return out;
}

std::span<const std::uint8_t> SshReader::string() {
    const std::uint32_t n = u32();
    return raw(n);
}

std::string_view SshReader::text() {
    auto bytes = string();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> SshReader::mpint_bytes() {
    auto bytes = string();
    if (!ok_) return {};
    if (bytes.empty()) return bytes;
    // Refused when the top bit is set (negative), or when a zero lead byte was not needed to clear
    // the next byte's top bit, e.g. 00 7F.
    if ((bytes[0] & 0x80) != 0 || (bytes.size() > 1 && bytes[0] == 0 && (bytes[1] & 0x80) == 0)) {
        ok_ = false;
        return {};
    }
    if (bytes[0] == 0) bytes = bytes.subspan(1);
    return bytes;
}

BnPtr SshReader::mpint() {
    auto bytes = mpint_bytes();
    if (!ok_) return nullptr;
    BnPtr n(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
    if (!n) ok_ = false;
    return n;
}

template <class B>
bool SshWriterOf<B>::mpint(const BIGNUM* n) {
    if (BN_is_negative(n)) return false;
    // A zero BIGNUM has no bytes, so BN_bn2bin is skipped and the mpint is written as length 0.
    SecretBytes bytes(std::size_t(BN_num_bytes(n)));
    if (!bytes.empty() && BN_bn2bin(n, bytes.data()) != int(bytes.size())) return false;
    mpint_bytes(bytes);
    return true;
}

template class SshWriterOf<std::vector<std::uint8_t>>;
template class SshWriterOf<SecretBytes>;

}  // namespace tessara
