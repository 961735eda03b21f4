#include "base/secure.h"

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tessara {

namespace {

// From this size on a secret gets a mapping of its own: it grows by moving
// page tables (mremap), never by copying, and leaves the heap unpolluted.
constexpr std::size_t kMapFrom = std::size_t(1) << 20;
constexpr std::size_t kMinCapacity = 15;

// Room for the private values of a few RSA keys at once (generation of the
// largest size included); OpenSSL refuses, rather than leaks, beyond it.
constexpr std::size_t kSecureHeapSize = std::size_t(1) << 20;
constexpr std::size_t kSecureHeapMinBlock = 32;

std::size_t page_round(std::size_t bytes) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void init_secure_heap() {
    // Without it (no memory to lock, say) OpenSSL still clears what it frees
    // of private keys; the heap only adds locking and a separate arena.
    if (CRYPTO_secure_malloc_initialized() == 0) {
        (void)CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinBlock);
    }
}

SecretString::SecretString(std::string_view text) { assign(text); }

SecretString::SecretString(SecretString&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    other.mapped_ = false;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
    if (this != &other) {
        wipe();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }
    return *this;
}

char* SecretString::data() {
    if (data_ == nullptr) grow_to(kMinCapacity);
    return data_;
}

void SecretString::grow_to(std::size_t capacity) {
    if (capacity <= capacity_ && data_ != nullptr) return;
    if (capacity > (std::numeric_limits<std::size_t>::max() >> 2)) throw std::bad_alloc();
    if (capacity + 1 >= kMapFrom) {
        const std::size_t bytes = page_round(capacity + 1);
        void* block = MAP_FAILED;
        if (mapped_) {
            // The kernel moves the pages; the old range holds nothing afterwards.
            block = ::mremap(data_, page_round(capacity_ + 1), bytes, MREMAP_MAYMOVE);
        } else {
            // Populated at once: faulting a large buffer in page by page costs
            // more than filling it.
            block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                           -1, 0);
        }
        if (block == MAP_FAILED) throw std::bad_alloc();
        (void)::madvise(block, bytes, MADV_DONTDUMP);
        char* fresh = static_cast<char*>(block);
        if (!mapped_ && data_ != nullptr) {
            std::memcpy(fresh, data_, size_ + 1);
            secure_wipe(data_, capacity_ + 1);
            std::free(data_);
        }
        data_ = fresh;
        capacity_ = bytes - 1;
        mapped_ = true;
        return;
    }
    char* fresh = static_cast<char*>(std::malloc(capacity + 1));
    if (fresh == nullptr) throw std::bad_alloc();
    if (data_ != nullptr) {
        std::memcpy(fresh, data_, size_ + 1);
        secure_wipe(data_, capacity_ + 1);
        std::free(data_);
    } else {
        fresh[0] = '\0';
    }
    data_ = fresh;
    capacity_ = capacity;
}

void SecretString::reserve(std::size_t capacity) { grow_to(std::max(capacity, kMinCapacity)); }

void SecretString::append(std::string_view text) {
    if (text.empty()) return;
    // The text may be part of this string, whose storage growing gives up.
    const bool own = data_ != nullptr && text.data() >= data_ && text.data() < data_ + size_;
    const std::size_t own_offset = own ? std::size_t(text.data() - data_) : 0;
    if (size_ + text.size() > capacity_ || data_ == nullptr) {
        grow_to(std::max({size_ + text.size(), capacity_ * 2, kMinCapacity}));
        if (own) text = std::string_view(data_ + own_offset, text.size());
    }
    std::memmove(data_ + size_, text.data(), text.size());
    size_ += text.size();
    data_[size_] = '\0';
}

void SecretString::assign(std::string_view text) {
    if (text.empty()) return clear();
    if (text.size() > capacity_ || data_ == nullptr) {
        // A copy first: the text may live in the storage about to be given up.
        SecretString fresh;
        fresh.grow_to(std::max(text.size(), kMinCapacity));
        std::memcpy(fresh.data_, text.data(), text.size());
        fresh.size_ = text.size();
        fresh.data_[fresh.size_] = '\0';
        *this = std::move(fresh);
        return;
    }
    std::memmove(data_, text.data(), text.size());
    if (text.size() < size_) secure_wipe(data_ + text.size(), size_ - text.size());
    size_ = text.size();
    data_[size_] = '\0';
}

void SecretString::resize(std::size_t size) {
    if (size > size_) {
        if (size > capacity_ || data_ == nullptr) grow_to(std::max({size, capacity_ * 2, kMinCapacity}));
        std::memset(data_ + size_, 0, size - size_);
    } else if (size < size_) {
        secure_wipe(data_ + size, size_ - size);
    } else if (data_ == nullptr) {
        return;
    }
    size_ = size;
    data_[size_] = '\0';
}

void SecretString::clear() {
    if (data_ == nullptr) return;
    secure_wipe(data_, size_);
    size_ = 0;
    data_[0] = '\0';
}

void SecretString::wipe() {
    if (data_ == nullptr) return;
    if (mapped_) {
        secure_wipe(data_, size_);
        ::munmap(data_, capacity_ + 1);
    } else {
        secure_wipe(data_, capacity_ + 1);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

}  // namespace tessara
