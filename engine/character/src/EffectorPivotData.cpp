#include "qv/character/EffectorPivotData.h"

#include <mutex>
#include <string>

#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"

namespace QV {
namespace {

using P = CEffectorPivotData;

const WString kPivotNames[] = {
    u"LHandFront", u"LHandLeft", u"LHandRight", u"RHandFront", u"RHandLeft", u"RHandRight", u"LFootFront",
    u"LFootLeft",  u"LFootRight", u"LFootBack", u"RFootFront", u"RFootLeft", u"RFootRight", u"RFootBack",
};

// A map in ascending key order; a repeated key keeps the value read last.
template <class Map>
struct TKeyOrderMap {
  static Result Read(CIoStream& s, Map& v) { return StreamReadMap(s, v, true); }
  static Result Write(CIoStream& s, const Map& v) { return StreamWriteMap(s, v); }
};

// Each pivot a group of its type and local matrix.
struct TPivots : TKeyOrderMap<std::map<std::uint32_t, CMatrix4<float>>> {
  static void Describe(IMemberVisitor& m, const WString&, std::map<std::uint32_t, CMatrix4<float>>* v, bool ro) {
    for (auto& [type, matrix] : *v) {
      m.BeginGroup(u"Data Info");
      m.EnterGroup();
      auto shown = static_cast<std::int32_t>(type);  // the key itself stays as it is
      m.MemberEnum(u"Pivot Type", &shown, kPivotNames, 14, ro);
      ReportMatrix(m, u"Local Matrix", matrix);
      m.LeaveGroup();
    }
  }
};

// Each effector's id and its value, shown under the member's name.
struct TGizmos : TKeyOrderMap<std::map<std::uint32_t, float>> {
  static void Describe(IMemberVisitor& m, const WString& n, std::map<std::uint32_t, float>* v, bool ro) {
    for (auto& [id, value] : *v) {
      std::uint32_t shown = id;
      m.MemberUInt(u"Effector Id", &shown, ro);
      m.MemberFloat(n, &value, ro);
    }
  }
};

// Before 1.2 the pivots are stored but dropped.
Result DropOlderPivots(CIoStream& s, P&, std::int32_t) {
  return StreamReadEntries<std::uint32_t, CMatrix4<float>>(s,
                                                           [](std::uint32_t, const CMatrix4<float>&) { return QV_OK; });
}

}  // namespace

Result CEffectorPivotData::Create(CPointer<CBase>& out) { return CreateObjectOf<CEffectorPivotData>(out); }

// The custom-data load serves every stream version; sizes came in 1.3,
// opacities in 1.4.
const TFieldTable<CEffectorPivotData>& CEffectorPivotData::Fields() {
  static const TFieldTable<P> table(u"CEffectorPivotData Members", {
      Group<P>(u"Effector Pivot Info"),
      OlderBlock<&DropOlderPivots>().Until(101),
      Field<&P::PivotMatrices, TPivots>(u"PivotMatrices").Since(102),
      GroupEnd<P>(),
      Group<P>(u"Controller Info"),
      Field<&P::GizmoSizes, TGizmos>(u"Controller Gizmo Size").Since(103),
      Field<&P::GizmoOpacities, TGizmos>(u"Controller Gizmo Opacity").Since(104),
      GroupEnd<P>(),
  });
  return table;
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
