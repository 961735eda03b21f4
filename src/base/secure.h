// Storage for secrets that overwrites itself with zeros when released or
// regrown, with writes the compiler may not remove, and OpenSSL's locked heap
// for the private values it keeps itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tessara {

void secure_wipe(void* data, std::size_t size);

// Starts OpenSSL's secure heap, where it keeps private key values (locked out
// of swap where the system allows, cleared on release). Called once at the
// start of each program, before any key is touched.
void init_secure_heap();

// Wipes every block it hands back, so a growing container leaves no stale copy.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secure_wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Fixed-size secret (derived keys): never reallocated, wiped on release.
template <std::size_t N>
class SecretArray {
public:
    SecretArray() = default;
    SecretArray(const SecretArray&) = delete;
    SecretArray& operator=(const SecretArray&) = delete;
    ~SecretArray() { secure_wipe(bytes_.data(), N); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return N; }

private:
    std::array<std::uint8_t, N> bytes_{};
};

// A growable text or byte string for secrets: passphrases, keys, plaintexts.
// Unlike std::string it has no buffer inside the object, so nothing is left
// behind when it grows; every block it gives up is wiped first. Large ones live
// in their own mapping, which grows without a copy (so a 100 MB input costs
// 100 MB, not twice that) and is kept out of core dumps. Always followed by a
// NUL, so c_str() is free. Copies are explicit: SecretString(other.view()).
class SecretString {
public:
    SecretString() noexcept = default;
    explicit SecretString(std::string_view text);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~SecretString() { wipe(); }

    // The mutable view gives storage of its own even to an empty string.
    char* data();
    const char* data() const { return data_ != nullptr ? data_ : ""; }
    const char* c_str() const { return data(); }
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(data()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data()); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data(), size_}; }
    // Reading a secret never copies it.
    operator std::string_view() const { return view(); }

    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void assign(std::string_view text);
    // Growing adds zero bytes; shrinking wipes the bytes cut off.
    void resize(std::size_t size);
    void reserve(std::size_t capacity);
    // Wipes the content and keeps the storage.
    void clear();
    // Wipes the content and releases the storage.
    void wipe();

    bool operator==(std::string_view text) const { return view() == text; }

private:
    void grow_to(std::size_t capacity);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // usable bytes; one more is allocated for the NUL
    bool mapped_ = false;
};

}  // namespace tessara
