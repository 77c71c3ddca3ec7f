// A small network of resistors, coils and capacitors for the R,C,L meter's test jig, written as
// the jig's key net= takes it: elements such as r6.2, l0.4m and c400u (the value after the
// letter, with the jig's suffixes p n u m k M), joined by + in series and by | in parallel, |
// binding before +, and grouped by parentheses. A capacitor with its ESR and ESL is
// r0.1+l20n+c100u, a coil with its self-capacitance (r2+l1m)|c100n, and a loudspeaker's usual
// model, the voice coil's resistance and inductance in series with the parallel R-L-C of the
// mechanical resonance, r6.2+l0.4m+(r40|l20m|c400u). There are no commas in it, since they
// separate the keys of a "sim:" name.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meters {

class JigNetwork {
 public:
  enum class Kind : std::uint8_t { kResistor, kInductor, kCapacitor, kSeries, kParallel };
  struct Node {
    Kind kind;
    double value = 0;        // ohm, henry or farad, for an element
    std::vector<int> parts;  // indices of the parts joined, for kSeries and kParallel
  };

  // The most elements one network holds, and how deep parentheses nest.
  static constexpr int kMaxElements = 32;
  static constexpr int kMaxDepth = 8;

  JigNetwork() = default;
  // Throws AppError for a malformed network, naming the character (counted from 1) where it
  // goes wrong: "sim: net 'r10+': at character 5, the network ends where r, l, c or ( should
  // come".
  explicit JigNetwork(std::string_view text);

  bool empty() const { return nodes_.empty(); }
  const std::string& text() const { return text_; }

  // The impedance at the complex frequency s (rad/s). At s = 0 it is real: a capacitor in
  // series makes it infinite, a coil across it zero.
  std::complex<double> Impedance(std::complex<double> s) const;

  // The network folded from its elements up: element(kind, value) for each element, and
  // series(a, b) or parallel(a, b) for each join.
  template <typename T, typename Element, typename Series, typename Parallel>
  T Fold(const Element& element, const Series& series, const Parallel& parallel) const {
    return FoldNode<T>(static_cast<int>(nodes_.size()) - 1, element, series, parallel);
  }

 private:
  template <typename T, typename Element, typename Series, typename Parallel>
  T FoldNode(int index, const Element& element, const Series& series,
             const Parallel& parallel) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.kind != Kind::kSeries && node.kind != Kind::kParallel) {
      return element(node.kind, node.value);
    }
    T sum = FoldNode<T>(node.parts.front(), element, series, parallel);
    for (std::size_t i = 1; i < node.parts.size(); ++i) {
      const T part = FoldNode<T>(node.parts[i], element, series, parallel);
      sum = node.kind == Kind::kSeries ? series(sum, part) : parallel(sum, part);
    }
    return sum;
  }

  friend class JigNetworkParser;
  std::vector<Node> nodes_;  // the whole network is the last
  std::string text_;
};

}  // namespace meters
