/*
 * Encrypts or decrypts an age payload as chunks of ChaCha20-Poly1305, in batches of up to 16
 * chunks kept in a ring of three. run reads the first batch, then on each turn hands the current
 * batch to a Crew, whose worker threads seal or open its chunks in place. Meanwhile the caller's
 * thread writes the batch before it and reads the one after it. It then waits for the workers,
 * reports progress, checks an opened batch with check_opened and moves on. Each chunk's nonce
 * holds its counter and a final flag, so chunk order and where the stream ends are both
 * authenticated.
 */
#include "crypto/age_stream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/sizes.h"
#include "base/text.h"
#include "crypto/ossl.h"

namespace tessara {

namespace {

// A full sealed chunk is 65,536 plaintext bytes plus a 16-byte tag, 65,552 bytes in all; an
// opening reader reads chunks of this size.
constexpr std::size_t kSealedSize = kAgeChunkSize + kAgeTagSize;
// 16 chunks (1 MiB) per batch, three batches: about 3 MiB whatever the size.
constexpr std::size_t kSlots = 16;
// Equals 16, one past every slot index, so lowering it to the smallest failing index needs no
// special case.
constexpr int kNoFailure = int(kSlots);

enum class Direction { Seal, Open };

// One fixed slot per chunk. All chunks but a batch's last are full, so the sealed chunks, and
// likewise the opened plaintexts, lie back to back and are written in one piece.
struct Batch {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kSlots * kSealedSize);
    std::array<std::uint32_t, kSlots> lengths{};  // input bytes of each chunk
    std::size_t count = 0;
    std::uint64_t first_index = 0;  // the counter of its first chunk
    bool has_last = false;          // its last chunk is the final one
    // The smallest index of a chunk that failed to open. Workers lower it concurrently.
    std::atomic<int> failed_at{kNoFailure};
    // Open: the plaintexts, back to back, apart from the ciphertexts so that
    // a full chunk can be tried as the final one after failing as another;
    // and which chunks opened as final ones.
    std::vector<std::uint8_t> plain;
    std::array<bool, kSlots> opened_final{};
    std::uint8_t* chunk(std::size_t i) { return buffer.data() + i * kSealedSize; }
};

// Bytes 3 to 10 hold the counter big-endian and bytes 0 to 2 stay zero. Chunk 1 as the final one
// ends in 00 01 01.
void chunk_nonce(std::uint64_t index, bool last, std::uint8_t nonce[12]) {
    std::memset(nonce, 0, 12);
    for (int i = 0; i < 8; ++i) nonce[10 - i] = std::uint8_t(index >> (8 * i));
    nonce[11] = last ? 1 : 0;
}

// Two threads beside the caller's, each taking every other chunk of the
// batch it is given.
class Crew {
public:
    // The key is copied so that the crew owns it; the destructor wipes it after every thread has
    // been joined.
    Crew(std::span<const std::uint8_t, 32> key, Direction direction) : direction_(direction) {
        std::copy(key.begin(), key.end(), key_.begin());
        const unsigned cores = std::thread::hardware_concurrency();
        // Two workers unless exactly one core is reported; 0 means the count is unknown.
        workers_ = cores >= 2 || cores == 0 ? 2 : 1;
        for (unsigned id = 0; id < workers_; ++id) threads_.emplace_back([this, id] { work(id); });
    }
    // quit_ is set under the lock before the notify, so a worker cannot miss it between its check
    // and its wait.
    ~Crew() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
        secure_wipe(key_.data(), key_.size());
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The previous batch must have been waited on first. busy_ counts down as each worker
    // finishes, and the new generation wakes each worker exactly once.
    void start(Batch& batch) {
        {
            std::lock_guard lock(mutex_);
            batch_ = &batch;
            ++generation_;
            busy_ = workers_;
        }
        wake_.notify_all();
    }
    // False when a thread could not set up its cipher.
    bool wait() {
        std::unique_lock lock(mutex_);
        // broken_ is never reset, so one failed cipher setup fails every later wait.
        done_.wait(lock, [this] { return busy_ == 0; });
        return !broken_;
    }

private:
    // The cipher context is keyed once, and each chunk only sets a new nonce. A worker whose setup
    // failed processes nothing and reports broken. Worker 0 takes chunks 0, 2, 4 and so on, and
    // worker 1 takes 1, 3, 5.
    void work(unsigned id) {
        ErrorQueueGuard guard;
        CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
        const bool seal = direction_ == Direction::Seal;
        bool ready = ctx && EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key_.data(),
                                              nullptr, seal ? 1 : 0) == 1;
        std::uint64_t seen = 0;
        for (;;) {
            Batch* batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                batch = batch_;
            }
            bool ok = ready;
            for (std::size_t i = id; ok && i < batch->count; i += workers_) {
                if (!process(ctx.get(), *batch, i)) {
                    if (seal) {
                        ok = false;
                    } else {
                        // The compare-exchange loop lowers failed_at to i unless a smaller index
                        // is already there, so after all workers finish it holds the first failing
                        // chunk.
                        int expected = batch->failed_at.load();
                        while (int(i) < expected &&
                               !batch->failed_at.compare_exchange_weak(expected, int(i))) {
                        }
                        break;  // later chunks of ours are never released
                    }
                }
            }
            {
                std::lock_guard lock(mutex_);
                if (!ok) broken_ = true;
                if (--busy_ == 0) done_.notify_all();
            }
        }
    }

    // Sealing writes the ciphertext over the input and its tag right after the n input bytes.
    // Opening writes the plaintext into plain at the chunk's slot.
    bool process(EVP_CIPHER_CTX* ctx, Batch& batch, std::size_t i) {
        // Only the batch's last chunk, and only when the stream ends in this batch, is sealed as
        // the final one.
        const bool last = batch.has_last && i + 1 == batch.count;
        std::uint8_t nonce[12];
        chunk_nonce(batch.first_index + i, last, nonce);
        std::uint8_t* p = batch.chunk(i);
        const std::size_t n = batch.lengths[i];
        int len = 0;
        if (direction_ == Direction::Seal) {
            return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, 1) == 1 &&
                   EVP_CipherUpdate(ctx, p, &len, p, int(n)) == 1 &&
                   EVP_CipherFinal_ex(ctx, p + len, &len) == 1 &&
                   EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, int(kAgeTagSize), p + n) == 1;
        }
        // Too short to hold a tag; check_opened reports it as truncated.
        if (n < kAgeTagSize) return false;
        const std::size_t plain = n - kAgeTagSize;
        std::uint8_t* to = batch.plain.data() + i * kAgeChunkSize;
        // The nonces differ in their final flag, so the tag verifies under only one of the two.
        auto open = [&](bool final_chunk) {
            chunk_nonce(batch.first_index + i, final_chunk, nonce);
            return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, 0) == 1 &&
                   EVP_CipherUpdate(ctx, to, &len, p, int(plain)) == 1 &&
                   EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, int(kAgeTagSize), p + plain) == 1 &&
                   EVP_CipherFinal_ex(ctx, to + len, &len) == 1;
        };
        // A full chunk says by its tag whether it is the final one (the
        // caller then checks that nothing follows); a shorter one must be.
        batch.opened_final[i] = n < kSealedSize || !open(false);
        // A short chunk is tried only as final. For example, a 100-byte chunk holds 84 bytes of
        // plaintext. A full chunk is tried as final only after failing as a non-final one. Failing
        // both ways fails the chunk.
        if (batch.opened_final[i] && !open(true)) return false;
        // A final chunk is empty only when the whole payload is.
        return !(batch.opened_final[i] && plain == 0 && batch.first_index + i > 0);
    }

    Direction direction_;
    std::array<std::uint8_t, 32> key_{};
    unsigned workers_ = 2;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Batch* batch_ = nullptr;
    // Counts the batches started. Each worker compares it with the last value it saw, so a
    // spurious wakeup does not process a batch twice.
    std::uint64_t generation_ = 0;
    unsigned busy_ = 0;
    bool quit_ = false;
    bool broken_ = false;
};

// Fills a batch with whole chunks from the source; the chunk the source
// ends in (or ends right after) is the final one. One byte read ahead after
// a full batch tells whether its last chunk is final.
class BatchReader {
public:
    // chunk_input is 64 KiB of plaintext when sealing and 65,552 sealed bytes when opening.
    BatchReader(ByteSource& in, std::size_t chunk_input) : in_(in), chunk_input_(chunk_input) {}

    Status read(Batch& batch) {
        batch.count = 0;
        batch.has_last = false;
        batch.failed_at = kNoFailure;
        batch.first_index = next_index_;
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            std::uint8_t* p = batch.chunk(slot);
            std::size_t got = 0;
            // The byte peeked after the last full batch begins this chunk.
            if (carry_ >= 0) {
                p[0] = std::uint8_t(carry_);
                carry_ = -1;
                got = 1;
            }
            auto filled = read_full(in_, std::span(p + got, chunk_input_ - got));
            if (!filled) return filled.failure();
            got += filled.value();
            consumed_ += got;
            // Only the first batch can find nothing at slot 0, because a later one starts with the
            // carried byte. An empty source then becomes one empty chunk, which is sealed as the
            // final one or, when opening, refused as truncated.
            if (got == 0 && slot > 0) {  // the chunk before was the final one
                batch.has_last = true;
                break;
            }
            batch.lengths[slot] = std::uint32_t(got);
            batch.count = slot + 1;
            // A short chunk is taken as the end of the source.
            if (got < chunk_input_) {
                batch.has_last = true;
                break;
            }
        }
        // After a full batch, one more byte decides the final flag. For a payload of exactly 1
        // MiB, the peek finds nothing, so the 16th chunk, though full, is the final one.
        if (!batch.has_last) {
            std::uint8_t byte = 0;
            auto peeked = read_full(in_, std::span(&byte, 1));
            if (!peeked) return peeked.failure();
            if (peeked.value() == 0) {
                batch.has_last = true;
            } else {
                carry_ = byte;
            }
        }
        next_index_ += batch.count;
        return ok_status();
    }
    std::uint64_t consumed() const { return consumed_; }

private:
    ByteSource& in_;
    std::size_t chunk_input_;
    // -1 when no peeked byte is waiting.
    int carry_ = -1;
    std::uint64_t next_index_ = 0;
    // Bytes placed into chunks; a peeked byte is counted only when its chunk takes it.
    std::uint64_t consumed_ = 0;
};

Status write_batch(ByteSink& out, Batch& batch, Direction direction, std::size_t upto) {
    if (direction == Direction::Seal) {
        // Sealed chunks lie back to back: one write.
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < upto; ++i) bytes += batch.lengths[i] + kAgeTagSize;
        return out.write(std::span(batch.buffer.data(), bytes));
    }
    std::size_t bytes = 0;
    // Every chunk passed here has opened, so its length is at least a tag.
    for (std::size_t i = 0; i < upto; ++i) bytes += batch.lengths[i] - kAgeTagSize;
    return out.write(std::span(batch.plain.data(), bytes));
}

// The chunks of an opened batch in order: what verified before the first
// fault is released, then the fault is told. Refusals are of kind Refused.
Status check_opened(Batch& batch, ByteSink& out) {
    // 16 when nothing failed, which matches no chunk.
    const auto failed = std::size_t(batch.failed_at.load());
    for (std::size_t i = 0; i < batch.count; ++i) {
        const bool stream_ends_here = batch.has_last && i + 1 == batch.count;
        // Chunk numbers in messages count from 1 over the whole stream.
        const std::string chunk_no = std::to_string(batch.first_index + i + 1);
        std::optional<std::string> fault;
        std::size_t released = i;
        if (i == failed) {
            const std::uint32_t length = batch.lengths[i];
            fault = length < kAgeTagSize ? "the file is truncated"
                    : batch.opened_final[i] && length == kAgeTagSize && i + batch.first_index > 0
                        ? "the final chunk is empty"
                        : "chunk " + chunk_no + " does not verify: the file is damaged or truncated";
        } else if (batch.opened_final[i] && !stream_ends_here) {
            // The final chunk itself verified and is released; the chunks after it are not.
            fault = "data after the final chunk";
            released = i + 1;
        } else if (!batch.opened_final[i] && stream_ends_here) {
            // The stream ended on a chunk that opened as a non-final one, so that chunk is
            // released and the file is refused.
            fault = "the final chunk is missing: the file is truncated";
            released = i + 1;
        }
        if (fault) {
            if (auto w = write_batch(out, batch, Direction::Open, released); !w) return w;
            return fail(ErrorKind::Refused, *fault);
        }
    }
    return ok_status();
}

Status run(std::span<const std::uint8_t, 32> key, ByteSource& in, ByteSink& out, const Progress& progress,
           Direction direction) {
    ErrorQueueGuard guard;
    // An unknown size counts as 0, which progress reports as unknown.
    const std::uint64_t total = in.size().value_or(0);
    BatchReader reader(in, direction == Direction::Seal ? kAgeChunkSize : kSealedSize);
    std::array<Batch, 3> ring;
    if (direction == Direction::Open) {
        // Opening needs plaintext buffers apart from the ciphertext, so that a full chunk can be
        // retried under the other flag.
        for (Batch& b : ring) b.plain.resize(kSlots * kAgeChunkSize);
    }
    Crew crew(key, direction);
    std::size_t k = 0;
    // The first batch is read here; each turn then reads the next batch while the crew works on
    // the current one.
    if (auto read = reader.read(ring[0]); !read) return read;
    Batch* written_before = nullptr;
    for (;;) {
        Batch& current = ring[k % 3];
        crew.start(current);
        Status io = ok_status();
        if (written_before != nullptr)
            io = write_batch(out, *written_before, direction, written_before->count);
        if (io && !current.has_last) io = reader.read(ring[(k + 1) % 3]);
        // The wait comes before any return, so no worker is still using a batch of the ring when
        // run leaves and the ring is destroyed.
        const bool crypto_ok = crew.wait();
        if (!io) return io;
        if (!crypto_ok) return fail("cipher failed: " + openssl_error("unknown error"));
        // Clamped to the source's size when it is known.
        const std::uint64_t done = std::min(reader.consumed(), total > 0 ? total : reader.consumed());
        if (progress && !progress(done, total)) {
            return cancelled("Cancelled after " + byte_count_text(done) +
                             (total > 0 ? " of " + byte_count_text(total) : std::string()));
        }
        if (direction == Direction::Open) {
            if (auto refusal = check_opened(current, out); !refusal) return refusal;
        }
        // The last batch is written at once; any other batch is written on the next turn,
        // alongside the work on the following one.
        if (current.has_last) return write_batch(out, current, direction, current.count);
        written_before = &current;
        ++k;
    }
}

}  // namespace

Status age_payload_seal(std::span<const std::uint8_t, 32> payload_key, ByteSource& in, ByteSink& out,
                        const Progress& progress) {
    return run(payload_key, in, out, progress, Direction::Seal);
}

Status age_payload_open(std::span<const std::uint8_t, 32> payload_key, ByteSource& in, ByteSink& out,
                        const Progress& progress) {
    return run(payload_key, in, out, progress, Direction::Open);
}

}  // namespace tessara
