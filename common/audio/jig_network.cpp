#include "common/audio/jig_network.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "common/error.h"
#include "common/parse.h"

namespace meters {

// A recursive descent over the text: a series is parallels joined by +, a parallel is terms
// joined by |, a term is an element or a series in parentheses.
class JigNetworkParser {
 public:
  JigNetworkParser(JigNetwork& network, std::string_view text) : net_(network), text_(text) {}

  void Parse() {
    if (text_.empty()) {
      throw AppError(
          "sim: net is empty; it takes elements such as r6.2, l0.4m and c400u joined by + "
          "(series) and | (parallel), with parentheses");
    }
    Series();
    if (at_ < text_.size()) {
      if (text_[at_] == ')') Fail("')' closes no '('");
      Fail(Shown(at_) + " does not belong here; + joins in series, | in parallel");
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { FailAt(at_, what); }
  // The network's text around the fault, escaped (\x00), so that a message never carries a
  // byte that would cut it short or act on a terminal, nor a whole long text on one line.
  [[noreturn]] void FailAt(std::size_t at, const std::string& what) const {
    std::string message = "sim: net '";
    message += TextAround(text_, at);
    message += "': at character " + std::to_string(CharacterNumber(text_, at)) + ", " + what;
    throw AppError(message);
  }
  // The character at byte `at`, whole: a letter of two or more bytes, or one invalid byte.
  std::string Shown(std::size_t at) const {
    return Quoted(text_.substr(at, std::max<std::size_t>(Utf8CharacterLength(text_, at), 1)));
  }

  int Add(JigNetwork::Node node) {
    net_.nodes_.push_back(std::move(node));
    return static_cast<int>(net_.nodes_.size()) - 1;
  }

  // Parts joined by `join`, each read by `part`; one part stands for itself.
  template <typename Part>
  int Joined(char join, JigNetwork::Kind kind, const Part& part) {
    std::vector<int> parts{part()};
    while (at_ < text_.size() && text_[at_] == join) {
      ++at_;
      parts.push_back(part());
    }
    if (parts.size() == 1) return parts.front();
    return Add({kind, 0, std::move(parts)});
  }

  int Series() {
    return Joined('+', JigNetwork::Kind::kSeries, [this] { return Parallel(); });
  }
  int Parallel() {
    return Joined('|', JigNetwork::Kind::kParallel, [this] { return Term(); });
  }

  int Term() {
    if (at_ >= text_.size()) Fail("the network ends where r, l, c or ( should come");
    const char c = text_[at_];
    if (c == '(') {
      const std::size_t open = at_;
      if (++depth_ > JigNetwork::kMaxDepth) {
        Fail("parentheses nest deeper than " + std::to_string(JigNetwork::kMaxDepth));
      }
      ++at_;
      const int inner = Series();
      if (at_ >= text_.size())
        FailAt(at_, "the ( at character " + std::to_string(open + 1) + " is not closed");
      if (text_[at_] != ')') {
        Fail(Shown(at_) + " does not belong here; + joins in series, | in parallel");
      }
      ++at_;
      --depth_;
      return inner;
    }
    if (c == 'r' || c == 'l' || c == 'c') return Element();
    Fail(Shown(at_) + " is not r, l, c or (");
  }

  int Element() {
    const std::size_t start = at_;
    const char letter = text_[at_++];
    if (++elements_ > JigNetwork::kMaxElements) {
      FailAt(start,
             "the network has more than " + std::to_string(JigNetwork::kMaxElements) + " elements");
    }
    // Letters, digits, points and an exponent's sign, which can only be a minus: + joins in
    // series. The value is read as every typed value is (4k7, 4.7k, 4700, 100n, 2u2).
    const std::size_t number = at_;
    while (at_ < text_.size()) {
      const char d = text_[at_];
      const bool exponent_sign =
          d == '-' && at_ > number && (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E');
      if (std::isalnum(static_cast<unsigned char>(d)) == 0 && d != '.' && !exponent_sign) break;
      ++at_;
    }
    if (at_ == number) {
      Fail(Shown(start) + " needs a value, as in r6.2, l0.4m or c400u");
    }
    const std::string_view typed = text_.substr(number, at_ - number);
    const SuffixedParse parsed = ParseSuffixed(typed, kSiSuffixes);
    if (parsed.bad_suffix != std::string_view::npos) {
      FailAt(number + parsed.bad_suffix, Shown(number + parsed.bad_suffix) +
                                             " is not a suffix; the suffixes are p n u m k M "
                                             "(case matters)");
    }
    if (!parsed.value) FailAt(number, Quoted(typed) + " is not a number");
    const double value = *parsed.value;
    const std::string item = TextAround(text_.substr(start, at_ - start), 0);
    // A resistor or coil of 0 is a wire; a capacitor of 0 would open the circuit.
    bool ok = false;
    JigNetwork::Kind kind = JigNetwork::Kind::kResistor;
    const char* range = "";
    switch (letter) {
      case 'r':
        ok = value >= 0 && value <= 1e9;
        range = "0 to 1000M";
        break;
      case 'l':
        kind = JigNetwork::Kind::kInductor;
        ok = value >= 0 && value <= 1e3;
        range = "0 to 1k";
        break;
      default:
        kind = JigNetwork::Kind::kCapacitor;
        ok = value > 0 && value <= 1;
        range = "above 0 to 1";
        break;
    }
    if (!ok) FailAt(start, item + " is out of range; " + letter + " takes " + range);
    return Add({kind, value, {}});
  }

  JigNetwork& net_;
  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
  int elements_ = 0;
};

JigNetwork::JigNetwork(std::string_view text) : text_(text) {
  JigNetworkParser(*this, text).Parse();
}

std::complex<double> JigNetwork::Impedance(std::complex<double> s) const {
  using Complex = std::complex<double>;
  if (s == 0.0) {
    // Real arithmetic with infinities: 1 / inf is 0 and 1 / 0 is inf, so a capacitor opens a
    // series and a coil shorts a parallel.
    const double z = Fold<double>(
        [](Kind kind, double value) {
          return kind == Kind::kResistor ? value : kind == Kind::kInductor ? 0.0 : HUGE_VAL;
        },
        [](double a, double b) { return a + b; },
        [](double a, double b) { return 1 / (1 / a + 1 / b); });
    return z;
  }
  return Fold<Complex>(
      [s](Kind kind, double value) -> Complex {
        return kind == Kind::kResistor   ? Complex(value)
               : kind == Kind::kInductor ? s * value
                                         : 1.0 / (s * value);
      },
      [](Complex a, Complex b) { return a + b; },
      [](Complex a, Complex b) {
        if (a == 0.0 || b == 0.0) return Complex(0);
        return a * b / (a + b);
      });
}

}  // namespace meters
