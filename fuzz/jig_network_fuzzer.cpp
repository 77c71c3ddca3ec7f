// Fuzzes the test jig's network key: any text either reads as a network or is refused with an
// AppError that names the character where it goes wrong (an empty one, that it is empty); a network
// that reads has at most the elements the reader allows, and its impedance at audio frequencies is
// worked out without undefined behaviour (the sanitizers watch it).
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>

#include "common/audio/jig_network.h"
#include "common/error.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  meters::JigNetwork network;
  try {
    network = meters::JigNetwork(text);
  } catch (const meters::AppError& e) {
    const std::string what = e.what();
    if (what.find("at character ") == std::string::npos &&
        (!text.empty() || what.find("is empty") == std::string::npos)) {
      meters::fuzz::Finding("a refusal that names no character: " + what);
    }
    return 0;
  }
  const int elements =
      network.Fold<int>([](meters::JigNetwork::Kind, double) { return 1; },
                        [](int a, int b) { return a + b; }, [](int a, int b) { return a + b; });
  if (elements > meters::JigNetwork::kMaxElements) {
    meters::fuzz::Finding("more elements than a network may hold: " + std::to_string(elements));
  }
  volatile double sum = 0;
  for (const double f : {20.0, 1000.0, 20000.0}) {
    sum = sum + std::abs(network.Impedance({0, 2 * 3.141592653589793 * f}));
  }
  return 0;
}
