// What every fuzz target shares: reading its input piece by piece, and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

// The input, taken from the front. Past its end every number reads as 0 and every text as empty, so a
// short input is still a whole case.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T> T take() {
        T value{};
        const std::size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        if (n > 0)
            std::memcpy(&value, data_, n);
        skip(n);
        return value;
    }
    std::uint8_t byte() { return take<std::uint8_t>(); }
    // One of count choices (count > 0).
    std::size_t choice(std::size_t count) { return byte() % count; }

    // Up to n bytes; rest() all that is left.
    std::string_view bytes(std::size_t n) {
        const std::size_t taken = n < size_ ? n : size_;
        std::string_view out(reinterpret_cast<const char*>(data_), taken);
        skip(taken);
        return out;
    }
    std::string_view rest() { return bytes(size_); }
    std::size_t left() const { return size_; }

private:
    void skip(std::size_t n) {
        data_ += n;
        size_ -= n;
    }

    const std::uint8_t* data_;
    std::size_t size_;
};

// Bytes as upper-case hexadecimal text, two digits a byte, as a host names an entry identifier.
template <class Bytes> std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto b : bytes) {
        text += digits[static_cast<unsigned char>(b) >> 4];
        text += digits[static_cast<unsigned char>(b) & 15];
    }
    return text;
}

// A broken promise of the code under test: reported and ended like a crash, so that libFuzzer keeps the
// input and a replay fails.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(expr) ((expr) ? void() : ::fuzz::fail(#expr, __FILE__, __LINE__))

// The entry points libFuzzer calls; the replay main calls them the same way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
