#pragma once

// SHA-256 of a test's output, as lowercase hex, so that a test can hold the
// bytes of a large capture (the whole show's dumps) in a line of its source.
// The hash is libavutil's, which the tests already link.

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace textdemo::testing {

inline std::string Sha256Hex(std::string_view bytes)
{
    const std::unique_ptr<AVSHA, decltype(&av_free)> sha(av_sha_alloc(), &av_free);
    uint8_t digest[32] = {};
    if (sha == nullptr || av_sha_init(sha.get(), 256) != 0) {
        return "no digest";
    }
    av_sha_update(sha.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    av_sha_final(sha.get(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

} // namespace textdemo::testing
