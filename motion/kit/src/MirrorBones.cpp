/*
 * Pairs the left and right bones of a skeleton by their lower-cased names. BuildMirrorBoneMap
 * indexes the bones by name, asks FindCounterpart for a partner, and records each pair in both
 * directions with side 0 for the bone that found it and 1 for the partner. Bones left over can be
 * mapped to themselves with side 2.
 */
#include "qv/motion/MirrorBones.h"

#include <new>
#include <utility>

#include "qv/scene/Node.h"

namespace QV {

WString ToLowerWString(const WString& text) {
  WString out = text;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

namespace {

// Left token to right token; the map's order is the trial order.
const std::map<WString, WString>& TokenPairs() {
  static const std::map<WString, WString> pairs = {
      {u"_l_", u"_r_"}, {u"l_", u"r_"}, {u"_l", u"_r"}, {u"_left", u"_right"}, {u"left", u"right"}, {u"l", u"r"},
  };
  return pairs;
}

using NameMap = std::map<WString, CNode*>;

// Tries each token at its first and then its last position, so a name holding the token twice can
// still match: _leg_l first gives _reg_l, then _leg_r. The bone itself is returned when no
// candidate exists.
CNode* FindCounterpart(CNode* bone, const NameMap& names) {
  const WString n = ToLowerWString(bone->NameRef());
  for (const auto& [left, right] : TokenPairs()) {
    const std::size_t first = n.find(left);
    if (first == WString::npos) continue;
    WString a = n;
    a.replace(first, left.size(), right);
    if (auto it = names.find(a); it != names.end()) return it->second;
    const std::size_t last = n.rfind(left);
    WString b = n;
    b.replace(last, left.size(), right);
    if (auto it = names.find(b); it != names.end()) return it->second;
  }
  return bone;
}

}  // namespace

Result BuildMirrorBoneMap(const std::vector<CNode*>& bones, std::map<CNode*, CNode*>& mirror,
                          std::map<CNode*, std::int32_t>& side, bool withUnpaired) {
  if (bones.empty()) return QV_E_INVALID_ARG;
  mirror.clear();
  try {
    NameMap names;
    for (CNode* b : bones)
      if (b != nullptr) names.emplace(ToLowerWString(b->NameRef()), b);
    for (CNode* b : bones) {
      if (b == nullptr || mirror.count(b) != 0) continue;
      CNode* m = FindCounterpart(b, names);
      if (m == b) continue;
      mirror.emplace(b, m);
      mirror.emplace(m, b);
      side.emplace(b, 0);
      side.emplace(m, 1);
      // A paired bone leaves the index, so it cannot become a second bone's partner or count as
      // unpaired below.
      for (CNode* gone : {b, m}) {
        auto it = names.find(ToLowerWString(gone->NameRef()));
        if (it == names.end()) return QV_E_INVALID_ARG;
        names.erase(it);
      }
    }
    if (withUnpaired)
      for (const auto& [name, bone] : names) {
        mirror.emplace(bone, bone);
        side.emplace(bone, 2);
      }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace QV
