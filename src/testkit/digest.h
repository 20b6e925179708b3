// A digest of many numbers in one, FNV-1a over the bits of each value, and the bits of
// a count's results: for the tests that check the same bits on every machine and on
// any number of threads.
#pragma once

#include <bit>
#include <cstdint>
#include <tuple>

#include "study/sweep.h"

namespace testkit {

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

/// Every value of a count's results by its bits (the padding between them left out).
inline auto all_bits(const study::count_errors& r) {
  return std::tuple(std::bit_cast<uint32_t>(r.deriv.errmax), r.deriv.kmax,
                    std::bit_cast<uint32_t>(r.forward_single.errmax), r.forward_single.kmax,
                    std::bit_cast<uint32_t>(r.central_single.errmax), r.central_single.kmax,
                    std::bit_cast<uint64_t>(r.forward_double.errmax), r.forward_double.kmax,
                    std::bit_cast<uint64_t>(r.central_double.errmax), r.central_double.kmax);
}

}  // namespace testkit
