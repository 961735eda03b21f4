// The attacker's estimate of a 256-character text (the most it estimates),
// for four shapes: words with digits and symbols, one letter repeated,
// random printable characters, and "12" repeated. bench/run.py sets these beside python3-zxcvbn
// on the same texts.
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/estimate.h"

namespace {

std::string text_of(int shape) {
    std::string text;
    if (shape == 0) {
        const char* parts[] = {"correct", "Horse",    "2024",   "battery!",
                               "staple",  "P@ssw0rd", "qwerty", "1987-06-21"};
        for (int i = 0; text.size() < 256; ++i) text += parts[i % 8];
    } else if (shape == 1) {
        text.assign(256, 'a');
    } else if (shape == 3) {
        while (text.size() < 256) text += "12";
    } else {
        // A fixed stream of printable characters (a linear congruential generator).
        unsigned state = 12345;
        while (text.size() < 256) {
            state = state * 1103515245u + 12345u;
            text += char(33 + (state >> 16) % 94);
        }
    }
    text.resize(256);
    return text;
}

void BM_Estimate256(benchmark::State& state) {
    const std::string text = text_of(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tessara::estimate_guesses(text));
}
BENCHMARK(BM_Estimate256)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// The estimator's worst case we know of: every digit pair a day or a month.
BENCHMARK(BM_Estimate256)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
