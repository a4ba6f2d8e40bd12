#include "qv/physics/PhysXShapeData.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"

namespace QV {

PhysicsNames CombineModeNames() {
  static const WString names[] = {u"MCM_AVERAGE", u"MCM_MIN", u"MCM_MULTIPLY", u"MCM_MAX"};
  return {names, 4};
}

WString ShapeBehaviorText(std::int32_t bits) {
  static const char16_t* const names[] = {u"BM_SIMULATION_SHAPE ", u"BM_SCENE_QUERY_SHAPE ", u"BM_TRIGGER_SHAPE ",
                                          u"BM_PARTICLE_DRAIN "};
  WString text;
  for (int i = 0; i < 4; ++i)
    if (bits & (1 << i)) text += names[i];
  return text;
}

namespace {

using T = CPhysXShapeData;

// The behaviour bits, stored as they are, shown read-only by their names.
struct TBehaviorModeCodec : TFieldCodec<std::int32_t> {
  static void Describe(IMemberVisitor& m, const WString& n, std::int32_t* v, bool) {
    WString text = ShapeBehaviorText(*v);
    m.MemberString(n, &text, true);
  }
};

// The multi-materials: a count, then each entry as restitution, static and
// dynamic friction; records before class 1.2 hold each entry in its own
// order (static friction, dynamic friction, restitution). Shown as one
// group holding each entry's three values.
struct TMultiMaterialsCodec {
  using Entry = T::ShapeMaterial;
  using List = std::vector<Entry>;
  static Result Read(CIoStream& s, List& v, std::int32_t version) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    QV_TRY(CheckStreamCount(s, count, 12));
    List list;
    try {
      list.resize(count);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    for (Entry& e : list) {
      float* order[3] = {&e.Restitution, &e.StaticFriction, &e.DynamicFriction};
      if (version < 102) order[0] = &e.StaticFriction, order[1] = &e.DynamicFriction, order[2] = &e.Restitution;
      for (float* f : order) QV_TRY(ReadValue(s, *f));
    }
    v = std::move(list);
    return QV_OK;
  }
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const Entry& e : v) {
      QV_TRY(WriteValue(s, e.Restitution));
      QV_TRY(WriteValue(s, e.StaticFriction));
      QV_TRY(WriteValue(s, e.DynamicFriction));
    }
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool) {
    m.BeginGroup(n);
    m.EnterGroup();
    for (Entry& e : *v) {
      m.MemberFloat(u"Static Friction", &e.StaticFriction, false);
      m.MemberFloat(u"Dynamic Friction", &e.DynamicFriction, false);
      m.MemberFloat(u"Restitution", &e.Restitution, false);
    }
    m.LeaveGroup();
  }
};

// The points: a count and the points, shown as a point list.
struct TShapePointsCodec {
  using Points = std::vector<CVector3<float>>;
  static Result Read(CIoStream& s, Points& v) { return ReadCountedArray(s, v); }
  static Result Write(CIoStream& s, const Points& v) { return WriteCountedArray(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, Points* v, bool ro) { DescribePointList(m, n, *v, ro); }
};

// A derived value: shown read-only and copied onto another shape, never
// stored nor taken by a clone.
template <auto Member, class Codec = detail::TMemberCodec<Member>>
constexpr TField<T> Derived(const char16_t* name) {
  return Field<Member, Codec>(name).Unstored().ReadOnly().CopiedOnlyBy(kCopyByCopyTo);
}

}  // namespace

const TFieldTable<CPhysXShapeData>& CPhysXShapeData::Fields() {
  const PhysicsNames shapes = ShapeTypeNames();
  const PhysicsNames axes = AxisTypeNames();
  const PhysicsNames combine = CombineModeNames();
  static const TFieldTable<T> table(
      u"CPhysXShapeData Member",
      {
          Field<&T::ShapeType>(u"Shape Type").Enum(shapes.Names, shapes.Count),
          Field<&T::ShapeAxisType>(u"Shape Axis Type").Enum(axes.Names, axes.Count),
          Field<&T::BehaviorMode, TBehaviorModeCodec>(u"Behavior Mode"),
          Field<&T::FrictionCombineMode>(u"Friction Combine Mode").Enum(combine.Names, combine.Count),
          Field<&T::RestitutionCombineMode>(u"Restitution Combine Mode").Enum(combine.Names, combine.Count),
          Field<&T::DynamicFriction>(u"Dynamic Friction"),
          Field<&T::StaticFriction>(u"Static Friction"),
          Field<&T::Restitution>(u"Restitution"),
          Field<&T::MultiMaterials, TMultiMaterialsCodec>(u"Multi-materials"),
          Field<&T::ContactOffset>(u"Contact Offset"),
          Field<&T::RestOffset>(u"Rest Offset"),
          Field<&T::ShapeLocalTransform, TTransformCodec>(u"Shape Local Transform"),
          Field<&T::AttachedObject, THeldCodec>(u"Attached Object").Hidden().NotCopied(),
          Field<&T::ShapeXYZ, TShapePointsCodec>(u"Shape XYZ").CurrentSince(101),
          // Records of classes 1.3 and 1.4 hold derived values after the
          // points; they are loaded, and dropped by the next save.
          OlderForm<&T::HalfExtents, CVector3<float>>().CurrentSince(103).Until(104),
          OlderForm<&T::Radius, float>().CurrentSince(103).Until(104),
          OlderForm<&T::HalfHeight, float>().CurrentSince(103).Until(104),
          OlderForm<&T::DerivedVector, CVector3<float>>().CurrentSince(104).Until(104),
          Derived<&T::HalfExtents>(u"Half Extents"),
          Derived<&T::Radius>(u"Radius"),
          Derived<&T::HalfHeight>(u"Half Height"),
          Derived<&T::DerivedVector>(u"Derived Vector"),
          Derived<&T::DerivedMatrixA, TMatrix4Codec>(u"Derived Matrix A"),
          Derived<&T::DerivedMatrixB, TMatrix4Codec>(u"Derived Matrix B"),
          Derived<&T::DerivedMatrix3, TMatrix3Codec>(u"Derived Matrix 3"),
      });
  return table;
}

Result CPhysXShapeData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXShapeData>(out); }

CPhysXShapeData::CPhysXShapeData(const CPhysXShapeData& other)
    : TFieldTableProtocol<CPhysXShapeData, THoldingWalks<CBase>>(other) {
  Fields().Copy(other, *this, kCopyByClone);
}

std::vector<CBase*> CPhysXShapeData::Holdings() const {
  if (AttachedObject) return {AttachedObject.Get()};
  return {};
}

Result CPhysXShapeData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CPhysXShapeData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  return CloneHeld(AttachedObject, clone->AttachedObject, map, context);
}

Result CPhysXShapeData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysXShapeData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  try {
    Fields().Copy(*this, *t);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (t->AttachedObject) replaced.emplace_back(t->AttachedObject.Get());
  t->AttachedObject = AttachedObject;
  return QV_OK;
}

// The storage of the two lists is not counted.
std::uint64_t CPhysXShapeData::GetMemorySize() const { return CBase::GetMemorySize() + 368; }

bool CPhysXShapeData::HasCustomData() const { return AttachedObject != nullptr || CBase::HasCustomData(); }

}  // namespace QV
