#include "qv/character/EffectorPivotData.h"

#include <mutex>
#include <string>

#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

Result CEffectorPivotData::Create(CPointer<CBase>& out) { return CreateObjectOf<CEffectorPivotData>(out); }

Result CEffectorPivotData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CEffectorPivotData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CEffectorPivotData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->PivotMatrices = PivotMatrices;
  t->GizmoSizes = GizmoSizes;
  t->GizmoOpacities = GizmoOpacities;
  return QV_OK;
}

// The custom-data load serves every stream version. Before class version
// 1.2 the pivots are stored but dropped; sizes came in 1.3, opacities in 1.4.
// A repeated key keeps the value read last.
Result CEffectorPivotData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  if (version > 101) {
    QV_TRY(StreamReadMap(stream, PivotMatrices, true));
  } else {
    QV_TRY((StreamReadEntries<std::uint32_t, CMatrix4<float>>(
        stream, [](std::uint32_t, const CMatrix4<float>&) { return QV_OK; })));
  }
  if (version > 102) QV_TRY(StreamReadMap(stream, GizmoSizes, true));
  if (version >= 104) QV_TRY(StreamReadMap(stream, GizmoOpacities, true));
  return QV_OK;
}

Result CEffectorPivotData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(StreamWriteMap(stream, PivotMatrices));
  QV_TRY(StreamWriteMap(stream, GizmoSizes));
  return StreamWriteMap(stream, GizmoOpacities);
}

void CEffectorPivotData::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kPivotNames[] = {
      u"LHandFront", u"LHandLeft", u"LHandRight", u"RHandFront", u"RHandLeft", u"RHandRight", u"LFootFront",
      u"LFootLeft",  u"LFootRight", u"LFootBack", u"RFootFront", u"RFootLeft", u"RFootRight", u"RFootBack",
  };
  visitor.BeginGroup(u"CEffectorPivotData Members");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Effector Pivot Info");
  visitor.EnterGroup();
  for (auto& [type, matrix] : PivotMatrices) {
    visitor.BeginGroup(u"Data Info");
    visitor.EnterGroup();
    auto shown = static_cast<std::int32_t>(type);  // the key itself stays as it is
    visitor.MemberEnum(u"Pivot Type", &shown, kPivotNames, 14, false);
    ReportMatrix(visitor, u"Local Matrix", matrix);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Controller Info");
  visitor.EnterGroup();
  const auto gizmos = [&](std::map<std::uint32_t, float>& map, const char16_t* label) {
    for (auto& [id, value] : map) {
      std::uint32_t shown = id;
      visitor.MemberUInt(u"Effector Id", &shown, false);
      visitor.MemberFloat(label, &value, false);
    }
  };
  gizmos(GizmoSizes, u"Controller Gizmo Size");
  gizmos(GizmoOpacities, u"Controller Gizmo Opacity");
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CEffectorPivotData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 3 * 48 + PivotMatrices.size() * (48 + sizeof(CMatrix4<float>)) +
         (GizmoSizes.size() + GizmoOpacities.size()) * 40;
}

void RegisterEffectorPivotDataClass() {
  static std::once_flag once;
  std::call_once(once,
                 [] { ProvideAndRegisterClassCreators({{"CEffectorPivotData", &CEffectorPivotData::Create}}); });
}

}  // namespace QV
