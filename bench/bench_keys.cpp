// Key generation and Ed25519 speed against the openssl tool, printed as ratios
// (ours / openssl for times, ours / openssl for operations per second).
//
//   bench_keys [--runs N]          RSA-2048 and RSA-4096 generation, median of N
//                                  runs each (default 7), and Ed25519 sign and
//                                  verify per second against `openssl speed`.
//   bench_keys --gbench [options]  Google Benchmark figures of the signature calls.
//
// openssl genpkey is timed as a whole process; its start-up cost (the median
// of `openssl version`) is printed and subtracted. Our sign and verify calls
// parse the PEM key each time, as the Sign page and `tess sign` do, while
// `openssl speed` signs with a key parsed once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/keys.h"
#include "crypto/signatures.h"
#include "crypto/text.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a program with a fixed argument list; returns its exit code and stdout.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) {
        if (out != nullptr) out->append(buf, std::size_t(got));
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

double timed_process(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    if (run(args) != 0) {
        std::fprintf(stderr, "command failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    return seconds_since(start);
}

double median_of(int runs, const std::function<double()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(once());
    return median(times);
}

// Calls per second of `op` over about `budget` seconds.
double rate(double budget, const std::function<void()>& op) {
    long count = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 64; ++i) op();
        count += 64;
        elapsed = seconds_since(start);
    } while (elapsed < budget);
    return double(count) / elapsed;
}

std::string ed25519_private_pem() {
    auto pair = tessara::generate_ed25519_keypair();
    if (!pair) {
        std::fprintf(stderr, "%s\n", pair.error().c_str());
        std::exit(1);
    }
    return std::string(pair.value().private_pem.view());
}

std::string ed25519_public_pem() {
    // A fixed pair (RFC 8410) keeps sign and verify independent of each other.
    return "-----BEGIN PUBLIC KEY-----\n"
           "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
           "-----END PUBLIC KEY-----\n";
}

constexpr char kRfc8410Private[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";

const std::string kMessage(32, 'm');

void compare_with_openssl(int runs) {
    std::printf("openssl: ");
    std::fflush(stdout);
    std::string version;
    run({"openssl", "version"}, &version);
    std::printf("%s", version.c_str());
    const double startup = median_of(7, [] { return timed_process({"openssl", "version"}); });
    std::printf("openssl process start-up: %.1f ms (subtracted)\n\n", startup * 1e3);

    std::printf("%-26s %12s %12s %10s\n", "RSA key generation", "ours", "openssl", "ours/peer");
    for (unsigned bits : {2048u, 4096u}) {
        const double ours = median_of(runs, [bits] {
            const auto start = Clock::now();
            auto pair = tessara::generate_rsa_keypair(bits);
            if (!pair) {
                std::fprintf(stderr, "%s\n", pair.error().c_str());
                std::exit(1);
            }
            return seconds_since(start);
        });
        const double peer = median_of(runs, [bits, startup] {
            return timed_process({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                  "rsa_keygen_bits:" + std::to_string(bits), "-out", "/dev/null"}) -
                   startup;
        });
        std::printf("RSA-%-4u median of %-2d   %9.1f ms %9.1f ms %10.2f\n", bits, runs, ours * 1e3,
                    peer * 1e3, ours / peer);
        std::fflush(stdout);
    }
    std::printf("(RSA generation time varies widely from run to run: prime search is random.)\n\n");

    std::string speed;
    if (run({"openssl", "speed", "-seconds", "2", "ed25519"}, &speed) != 0) {
        std::fprintf(stderr, "openssl speed failed\n");
        std::exit(1);
    }
    double peer_sign = 0, peer_verify = 0;
    std::istringstream lines(speed);
    for (std::string line; std::getline(lines, line);) {
        const auto pos = line.find("EdDSA (Ed25519)");
        if (pos == std::string::npos) continue;
        std::istringstream fields(line.substr(pos + std::strlen("EdDSA (Ed25519)")));
        std::string sign_time, verify_time;
        fields >> sign_time >> verify_time >> peer_sign >> peer_verify;
    }
    if (peer_sign <= 0 || peer_verify <= 0) {
        std::fprintf(stderr, "could not read the Ed25519 line of openssl speed:\n%s\n", speed.c_str());
        std::exit(1);
    }

    const std::string private_pem = ed25519_private_pem();
    const auto data = tessara::as_bytes(kMessage);
    auto sig = tessara::ed25519_sign(data, kRfc8410Private);
    const std::string public_pem = ed25519_public_pem();
    const double ours_sign =
        rate(2.0, [&] { benchmark::DoNotOptimize(tessara::ed25519_sign(data, private_pem)); });
    const double ours_verify =
        rate(2.0, [&] { benchmark::DoNotOptimize(tessara::ed25519_verify(data, sig.value(), public_pem)); });
    std::printf("%-26s %12s %12s %10s\n", "Ed25519 per second", "ours", "openssl", "ours/peer");
    std::printf("%-26s %12.0f %12.0f %10.2f\n", "sign (PEM parsed per call)", ours_sign, peer_sign,
                ours_sign / peer_sign);
    std::printf("%-26s %12.0f %12.0f %10.2f\n", "verify (PEM parsed per call)", ours_verify, peer_verify,
                ours_verify / peer_verify);
}

// ---- Google Benchmark figures ------------------------------------------------------

void BM_Ed25519Sign(benchmark::State& state) {
    const auto data = tessara::as_bytes(kMessage);
    for (auto _ : state) benchmark::DoNotOptimize(tessara::ed25519_sign(data, kRfc8410Private));
}

void BM_Ed25519Verify(benchmark::State& state) {
    const auto data = tessara::as_bytes(kMessage);
    const auto sig = tessara::ed25519_sign(data, kRfc8410Private).value();
    const std::string public_pem = ed25519_public_pem();
    for (auto _ : state) benchmark::DoNotOptimize(tessara::ed25519_verify(data, sig, public_pem));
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
BENCHMARK(BM_RsaPssSign)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--gbench") == 0) {
        argv[1] = argv[0];
        --argc;
        ++argv;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    int runs = 7;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
    } else if (argc != 1) {
        runs = 0;
    }
    if (runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: %s [--runs N] | --gbench [benchmark options]\n", argv[0]);
        return 2;
    }
    compare_with_openssl(runs);
    return 0;
}
