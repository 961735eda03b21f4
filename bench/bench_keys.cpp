// Signature calls in process. Sign and verify parse the PEM key on every call,
// as the Sign page and `tess sign` do; the parse benchmarks show what that
// costs. bench/run.py sets these beside `openssl speed ed25519`, which parses
// its key once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "actions/keygen.h"
#include "actions/sign.h"
#include "base/text.h"
#include "crypto/key_codec.h"
#include "crypto/ossl.h"

namespace {

// A fixed pair (RFC 8410) keeps sign and verify independent of each other.
constexpr char kRfc8410Private[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kRfc8410Public[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
    "-----END PUBLIC KEY-----\n";

const std::string kMessage(32, 'm');

void BM_Ed25519Sign(benchmark::State& state) {
    const auto data = tessara::as_bytes(kMessage);
    for (auto _ : state) benchmark::DoNotOptimize(tessara::ed25519_sign(data, kRfc8410Private));
}

void BM_Ed25519Verify(benchmark::State& state) {
    const auto data = tessara::as_bytes(kMessage);
    const auto sig = tessara::ed25519_sign(data, kRfc8410Private).value();
    for (auto _ : state) benchmark::DoNotOptimize(tessara::ed25519_verify(data, sig, kRfc8410Public));
}

// The signing calls alone, on a key parsed once: what our sign costs beyond the parse.
void BM_Ed25519SignParsedKey(benchmark::State& state) {
    const auto key = tessara::parse_ed25519_private(kRfc8410Private);
    if (!key) {
        state.SkipWithError(key.error().c_str());
        return;
    }
    const auto data = tessara::as_bytes(kMessage);
    std::uint8_t signature[64];
    for (auto _ : state) {
        tessara::MdCtxPtr ctx(EVP_MD_CTX_new());
        std::size_t len = sizeof signature;
        if (EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.value().get(),
                                  nullptr) != 1 ||
            EVP_DigestSign(ctx.get(), signature, &len, data.data(), data.size()) != 1) {
            state.SkipWithError("signing failed");
            return;
        }
        benchmark::DoNotOptimize(signature);
    }
}

void BM_Ed25519ParsePrivate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tessara::parse_ed25519_private(kRfc8410Private));
}

void BM_Ed25519ParsePublic(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tessara::parse_ed25519_public(kRfc8410Public));
}

void BM_RsaPssSign(benchmark::State& state) {
    auto pair = tessara::generate_rsa_keypair(std::uint64_t(state.range(0)));
    if (!pair) {
        state.SkipWithError(pair.error().c_str());
        return;
    }
    const std::string private_pem(pair.value().private_pem.view());
    const auto data = tessara::as_bytes(kMessage);
    for (auto _ : state) benchmark::DoNotOptimize(tessara::rsa_pss_sign(data, private_pem));
}

BENCHMARK(BM_Ed25519Sign);
BENCHMARK(BM_Ed25519Verify);
BENCHMARK(BM_Ed25519SignParsedKey);
BENCHMARK(BM_Ed25519ParsePrivate);
BENCHMARK(BM_Ed25519ParsePublic);
BENCHMARK(BM_RsaPssSign)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
