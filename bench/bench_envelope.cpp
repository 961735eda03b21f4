// Envelope timings in process: one seal and one open (Argon2id at 64 MiB
// dominates both; wall time, since the lanes run on worker threads).
// bench/run.py sets them beside the argon2 tool deriving the same key.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actions/encrypt.h"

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
