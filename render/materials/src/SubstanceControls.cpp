#include "qv/materials/SubstanceControls.h"

#include "qv/object/MemberVisitor.h"

namespace QV {

Result CSubstanceClipControl::NoClipKeys() {
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_BAD_DATA;
  if (const auto* substance = dynamic_cast<const ISubstanceTarget*>(object)) Values = substance->GetSubstanceValues();
  return QV_NOTHING;
}

void CSubstanceClipControl::BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w,
                                         const CClipKey& next) {
  const float k = EvaluateTransitionCurve(1.0f - d / w, next.TransitionType, next.TransitionStrength);
  static const std::array<float, 4> kNone{};
  for (auto& [uid, value] : Values) {
    const auto a = from.find(uid);
    const auto b = to.find(uid);
    const std::array<float, 4>& va = a != from.end() ? a->second : kNone;
    const std::array<float, 4>& vb = b != to.end() ? b->second : kNone;
    for (std::size_t i = 0; i < 4; ++i) value[i] = va[i] + (vb[i] - va[i]) * k;
  }
}

void CSubstanceClipControl::DescribeTitle(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSubstanceClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
}

}  // namespace QV
