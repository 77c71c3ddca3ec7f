#include "common/audio/jig_network.h"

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
      Fail(Shown(text_[at_]) + " does not belong here; + joins in series, | in parallel");
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { FailAt(at_, what); }
  // The network's text as it was given, its control bytes escaped (\x00), so that a message
  // never carries a byte that would cut it short or act on a terminal.
  [[noreturn]] void FailAt(std::size_t at, const std::string& what) const {
    std::string message = "sim: net ";
    message += Quoted(text_);
    message += ": at character " + std::to_string(at + 1) + ", " + what;
    throw AppError(message);
  }
  // Between single quotes, escaped. Appended piece by piece: GCC 12 at -O3 warns falsely
  // (-Wrestrict) about a literal added in front of a temporary string.
  static std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += EscapeForTerminal(text);
    quoted += '\'';
    return quoted;
  }
  static std::string Shown(char c) { return Quoted(std::string_view(&c, 1)); }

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
        Fail(Shown(text_[at_]) + " does not belong here; + joins in series, | in parallel");
      }
      ++at_;
      --depth_;
      return inner;
    }
    if (c == 'r' || c == 'l' || c == 'c') return Element();
    Fail(Shown(c) + " is not r, l, c or (");
  }

  int Element() {
    const std::size_t start = at_;
    const char letter = text_[at_++];
    if (++elements_ > JigNetwork::kMaxElements) {
      FailAt(start,
             "the network has more than " + std::to_string(JigNetwork::kMaxElements) + " elements");
    }
    // Digits, a point and an exponent whose sign can only be a minus: + joins in series.
    const std::size_t number = at_;
    while (at_ < text_.size()) {
      const char d = text_[at_];
      const bool exponent_sign =
          d == '-' && at_ > number && (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E');
      const bool exponent =
          (d == 'e' || d == 'E') && at_ > number && at_ + 1 < text_.size() &&
          (std::isdigit(static_cast<unsigned char>(text_[at_ + 1])) != 0 || text_[at_ + 1] == '-');
      if (std::isdigit(static_cast<unsigned char>(d)) == 0 && d != '.' && !exponent &&
          !exponent_sign) {
        break;
      }
      ++at_;
    }
    if (at_ == number) {
      Fail(Shown(letter) + " needs a value, as in r6.2, l0.4m or c400u");
    }
    const RealParse parsed = ParseRealChecked(text_.substr(number, at_ - number));
    if (!parsed.well_formed) {
      FailAt(number, Quoted(text_.substr(number, at_ - number)) + " is not a number");
    }
    double scale = 1;
    if (at_ < text_.size()) {
      switch (text_[at_]) {
        case 'p':
          scale = 1e-12;
          break;
        case 'n':
          scale = 1e-9;
          break;
        case 'u':
          scale = 1e-6;
          break;
        case 'm':
          scale = 1e-3;
          break;
        case 'k':
          scale = 1e3;
          break;
        case 'M':
          scale = 1e6;
          break;
        default:
          if (std::isalpha(static_cast<unsigned char>(text_[at_])) != 0) {
            Fail(Shown(text_[at_]) +
                 " is not a suffix; the suffixes are p n u m k M (case matters)");
          }
      }
      if (scale != 1) ++at_;
    }
    const double value = parsed.value * scale;
    const std::string item(text_.substr(start, at_ - start));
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
