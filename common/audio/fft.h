// An in-place radix-2 complex FFT, enough for the simulated jig's filter.
#pragma once

#include <complex>
#include <vector>

namespace meters {

// data.size() must be a power of two. inverse = true computes the unscaled inverse.
void Fft(std::vector<std::complex<double>>& data, bool inverse);

}  // namespace meters
