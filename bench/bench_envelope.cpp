// Envelope timings. Run without arguments for Google Benchmark figures of one
// seal and one open (Argon2id at 64 MiB dominates both; wall time, since the
// lanes run on worker threads). With "--seal N" it seals N times and exits, so
// that whole-process timings can be set beside the argon2 tool deriving the
// same key (bench/envelope_vs_argon2.sh).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/envelope.h"

namespace {

constexpr char kPassphrase[] = "Bench Pass 1";

std::vector<std::uint8_t> sample_plaintext() { return std::vector<std::uint8_t>(1024, 0x42); }

void BM_SealEnvelope(benchmark::State& state) {
    const auto cipher = static_cast<tessara::Cipher>(state.range(0));
    const auto plaintext = sample_plaintext();
    for (auto _ : state) {
        auto sealed = tessara::seal_envelope(cipher, plaintext, kPassphrase);
        if (!sealed) state.SkipWithError(sealed.error().c_str());
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_OpenEnvelope(benchmark::State& state) {
    const auto cipher = static_cast<tessara::Cipher>(state.range(0));
    const auto sealed = tessara::seal_envelope(cipher, sample_plaintext(), kPassphrase);
    if (!sealed) {
        state.SkipWithError(sealed.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto opened = tessara::open_envelope(sealed.value(), kPassphrase);
        if (!opened) state.SkipWithError(opened.error().c_str());
        benchmark::DoNotOptimize(opened);
    }
}

BENCHMARK(BM_SealEnvelope)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenEnvelope)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int seal_loop(long count) {
    const auto plaintext = sample_plaintext();
    for (long i = 0; i < count; ++i) {
        auto sealed = tessara::seal_envelope(tessara::Cipher::Aes256Gcm, plaintext, kPassphrase);
        if (!sealed) {
            std::fprintf(stderr, "%s\n", sealed.error().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--seal") == 0) {
        char* end = nullptr;
        const long count = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || count < 0) {
            std::fprintf(stderr, "usage: %s [--seal N | benchmark options]\n", argv[0]);
            return 2;
        }
        return seal_loop(count);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
