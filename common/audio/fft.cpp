/*
 * Owns two FFTW buffers and a pair of plans bound to them: a caller fills one buffer, runs a
 * transform and reads the result from the other.
 */
#include "common/audio/fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace meters {
namespace {

// FFTW's planner keeps global state: only the execution of a plan may run on several threads
// at once.
std::mutex& PlannerMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

RealFft::RealFft(std::size_t size) : size_(size) {
  const std::lock_guard lock(PlannerMutex());
  time_ = fftw_alloc_real(size);
  // A real signal's upper bins mirror the lower ones as conjugates, so a size of 8 needs only 5
  // bins.
  spectrum_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(size / 2 + 1));
  if (time_ == nullptr || spectrum_ == nullptr) {
    // The destructor does not run when a constructor throws; fftw_free accepts the null one.
    fftw_free(time_);
    fftw_free(spectrum_);
    throw std::bad_alloc();
  }
  const int n = static_cast<int>(size);
  auto* bins = reinterpret_cast<fftw_complex*>(spectrum_);
  forward_ = fftw_plan_dft_r2c_1d(n, time_, bins, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  inverse_ = fftw_plan_dft_c2r_1d(n, bins, time_, FFTW_ESTIMATE);
}

RealFft::~RealFft() {
  const std::lock_guard lock(PlannerMutex());
  fftw_destroy_plan(forward_);
  fftw_destroy_plan(inverse_);
  fftw_free(time_);
  fftw_free(spectrum_);
}

void RealFft::Forward() {
  fftw_execute(forward_);
}

void RealFft::Inverse() {
  fftw_execute(inverse_);
}

}  // namespace meters
