#include "common/plural.h"

namespace meters {
namespace {

// The last two digits, whatever the sign: the form follows them alone.
long long LastTwo(long long n) {
  const long long r = n % 100;
  return r < 0 ? -r : r;
}

bool EndsInOne(long long last_two) {
  return last_two % 10 == 1 && last_two != 11;
}

}  // namespace

std::string_view RussianPlural(long long n, std::string_view one, std::string_view few,
                               std::string_view many) {
  const long long last_two = LastTwo(n);
  if (EndsInOne(last_two)) return one;
  const long long ones = last_two % 10;
  const long long tens = last_two / 10;
  return ones >= 2 && ones <= 4 && tens != 1 ? few : many;
}

std::string_view RussianGenitive(long long n, std::string_view one, std::string_view many) {
  return EndsInOne(LastTwo(n)) ? one : many;
}

}  // namespace meters
