/*
 * Walks each hand and lists, in ascending finger order, the digits the artist names and the digits
 * our skeleton holds. Where the two lists are equally long but differ, they are paired position by
 * position.
 */
#include "Digits.h"

#include <cmath>
#include <vector>

namespace rigeval {

std::map<std::string, std::string> DigitsByOrder(const std::set<std::string>& artistJoints,
                                                 const autorig::core::Skeleton& ours, double height) {
  using autorig::core::FingerBoneName;
  using autorig::core::Hand;
  std::map<std::string, std::string> out;
  for (const Hand side : {Hand::Left, Hand::Right}) {
    const int hand = ours.Find(autorig::core::SideBoneName(side, "Hand"));
    std::vector<int> theirs, held;
    for (int f = 0; f < 5; ++f) {
      bool named = false;
      for (int seg = 1; seg <= 3; ++seg) named = named || artistJoints.count(FingerBoneName(side, f, seg)) != 0;
      if (named) theirs.push_back(f);
      const int first = ours.Find(FingerBoneName(side, f, 1));
      // Without our hand joint nothing is held, so `held` stays empty and the hand yields no
      // pairs.
      if (hand < 0 || first < 0) continue;
      const auto& a = ours.joints[static_cast<std::size_t>(first)].position;
      const auto& b = ours.joints[static_cast<std::size_t>(hand)].position;
      if (std::hypot(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z) > 1e-6 * height) held.push_back(f);
    }
    // With theirs {0, 1, 2, 4} and held {0, 1, 2, 3}, just k = 3 differs, so the artist's finger 4
    // joints map to finger 3.
    if (theirs.size() != held.size() || theirs == held) continue;
    for (std::size_t k = 0; k < theirs.size(); ++k) {
      if (theirs[k] == held[k]) continue;
      for (int seg = 1; seg <= 3; ++seg) {
        const std::string name = FingerBoneName(side, theirs[k], seg);
        if (artistJoints.count(name)) out[name] = FingerBoneName(side, held[k], seg);
      }
    }
  }
  return out;
}

}  // namespace rigeval
