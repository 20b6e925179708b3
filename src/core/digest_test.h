// A digest of many numbers in one, for the tests that check the same bits on every
// machine: FNV-1a over the bits of each value.
#pragma once

#include <bit>
#include <cstdint>

namespace study {

/// The FNV-1a digest of the bits of every value that fill hands to the function it gets:
/// floats, doubles and integers alike.
template <typename Fill>
uint64_t digest_of(Fill fill) {
  uint64_t digest = 1469598103934665603u;
  auto add = [&digest](uint64_t bits) { digest = (digest ^ bits) * 1099511628211u; };
  fill([&add](auto v) {
    if constexpr (sizeof v == sizeof(uint64_t))
      add(std::bit_cast<uint64_t>(v));
    else
      add(std::bit_cast<uint32_t>(v));
  });
  return digest;
}

}  // namespace study
