// The Russian noun after a count, for every count the windows show: "61 точка", "2 точки",
// "5 точек", and after "из" or "после", where the noun is in the genitive: "из 61 точки",
// "из 5 точек".
#pragma once

#include <string_view>

namespace meters {

// The noun's form after the number `n`: `one` for 1, 21, 101 (not 11, 111), `few` for 2 to 4,
// 22 to 24 (not 12 to 14), `many` for the rest and for 0.
std::string_view RussianPlural(long long n, std::string_view one, std::string_view few,
                               std::string_view many);

// The noun's genitive after "из N" or "после N": the singular (`one`) for numbers ending in 1
// except 11 ("из 21 точки"), the plural (`many`) for the rest ("из 2 точек", "из 11 точек").
std::string_view RussianGenitive(long long n, std::string_view one, std::string_view many);

}  // namespace meters
