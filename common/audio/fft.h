// Real discrete Fourier transforms of one fixed length, computed by FFTW: the simulated jig
// designs its circuit's filter with them and applies it block by block.
#pragma once

#include <complex>
#include <cstddef>

struct fftw_plan_s;  // FFTW's plan, kept out of this header

namespace meters {

class RealFft {
 public:
  // Plans the forward and the inverse transform of `size` reals (an even number).
  explicit RealFft(std::size_t size);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t size() const { return size_; }
  // size() reals in the time domain; size() / 2 + 1 bins in the frequency domain.
  double* time() { return time_; }
  std::complex<double>* spectrum() { return spectrum_; }

  // time() to spectrum(); time() is kept.
  void Forward();
  // spectrum() to time(), unscaled (size() times the signal); spectrum() is overwritten.
  void Inverse();

 private:
  std::size_t size_;
  double* time_;
  std::complex<double>* spectrum_;
  fftw_plan_s* forward_;
  fftw_plan_s* inverse_;
};

}  // namespace meters
