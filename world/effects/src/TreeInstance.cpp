/*
 * Places a shared tree in the world, with its own transform, bounds, lighting values and
 * materials. Evaluation splits the world matrix into position, scale and rotation, and the bound
 * is built from the tree's box corners moved by that matrix. Picking walks the tree's branch and
 * frond triangles in world space and keeps the nearest front-facing hit. The transform parts and
 * the box are derived, so Save leaves them out and writes only the references, wind offset, light
 * values and materials.
 */
#include "qv/effects/TreeInstance.h"

#include <limits>
#include <new>

#include "WorldObjectSupport.h"
#include "qv/foundation/Matrix4.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Intersects the ray with the triangle's plane, then checks that the point lies on the inner side
// of all three edges. For (0,0,0), (4,0,0), (0,4,0) and a ray from (1,1,5) along (0,0,-1), facing
// is -1, t is 5 and p is (1,1,0), a hit. p is also written when the point misses the edges, so use
// it only on true.
bool RayHitsFrontTriangle(const CVector3<float>& a, const CVector3<float>& b, const CVector3<float>& c,
                          const CVector3<float>& o, const CVector3<float>& d, CVector3<float>& p) {
  CVector3<float> n = (b - a).Cross(c - a);
  const float length = n.Length();
  // A triangle without area keeps a zero normal, so facing is 0 and the test below rejects it.
  if (length != 0.0f) n /= length;
  const float facing = n.Dot(d);
  if (!(facing < 0.0f)) return false;  // parallel, from behind, or not a number
  const float t = -(n.Dot(o) - n.Dot(a)) / facing;
  // The plane lies behind the ray's origin. t counts in lengths of d, which need not be a unit
  // vector.
  if (t < 0.0f) return false;
  p = o + d * t;
  // Zero is accepted, so a point exactly on an edge counts as a hit.
  return (b - a).Cross(p - a).Dot(n) >= 0.0f && (c - b).Cross(p - b).Dot(n) >= 0.0f &&
         (a - c).Cross(p - c).Dot(n) >= 0.0f;
}

CTreeInstance::CTreeInstance(const CTreeInstance& other)
    : THeldObjectWalks(other),
      CRenderResHolder(other),
      Tree(other.Tree),
      HeldObject(other.HeldObject),
      WindMatrixOffset(other.WindMatrixOffset),
      Position(other.Position),
      Scale(other.Scale),
      Rotation(other.Rotation),
      Box(other.Box),
      LightShaderParams(other.LightShaderParams),
      Material(other.Material) {}

Result CTreeInstance::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTreeInstance>(out); }

std::vector<CBase*> CTreeInstance::Held() const {
  std::vector<CBase*> held;
  // Empty references are left out, so the list holds zero to two entries and a position in it does
  // not tell which member it came from.
  if (Tree) held.push_back(Tree.Get());
  if (HeldObject) held.push_back(HeldObject.Get());
  return held;
}

// ---------------------------------------------------------------- picking

namespace {

// Walks the triangles of a geometry's last LOD level, strip by strip, each
// strip over its own indices; visit(index, a, b, c) gets the corners in the
// strip's alternating order, moved by the matrix.
template <class Visit>
void ForEachLastLodTriangle(const CSpeedTreeRT::SGeometry& g, const CMatrix4<float>& world, Visit&& visit) {
  if (g.Lods.empty()) return;
  const std::size_t vertices = g.Positions.size() / 3;
  auto corner = [&](int i, CVector3<float>& out) {
    // Indices come from the geometry data, so each is checked before the position array is read.
    if (i < 0 || static_cast<std::size_t>(i) >= vertices) return false;
    const float* p = &g.Positions[3 * static_cast<std::size_t>(i)];
    out = world.TransformCoord(CVector3<float>(p[0], p[1], p[2]));
    return true;
  };
  // The number runs on across strips: strips of 5 and 4 indices give triangles 0 to 2 and 3 to 4.
  std::uint32_t triangle = 0;
  for (const std::vector<int>& strip : g.Lods.back())
    for (std::size_t i = 0; i + 2 < strip.size(); ++i, ++triangle) {
      CVector3<float> v0, v1, v2;
      if (!corner(strip[i], v0) || !corner(strip[i + 1], v1) || !corner(strip[i + 2], v2)) continue;
      // Winding flips with every step along a strip. Swapping two corners on even steps gives all
      // triangles the same facing, which the front-face test relies on. The parity is that of the
      // position in the strip, not of the running number.
      if (i % 2 == 0)
        visit(triangle, v1, v0, v2);
      else
        visit(triangle, v0, v1, v2);
    }
}

}  // namespace

bool CTreeInstance::PickByRay(const CVector3<float>& origin, const CVector3<float>& direction, std::uint32_t& index,
                              float& distance, CVector3<float>& point) const {
  // The outputs are set before the first return, so a miss leaves index 0, the largest float and
  // the origin.
  index = 0;
  distance = std::numeric_limits<float>::max();
  point = CVector3<float>(0.0f, 0.0f, 0.0f);
  const CSpeedTreeRT* kit = Tree ? Tree->GetKitTree() : nullptr;
  if (kit == nullptr) return false;
  bool hit = false;
  // Numbering starts at 0 for each of the two geometries, so index alone does not tell whether a
  // branch or a frond was hit.
  for (unsigned int which : {CSpeedTreeRT::GEOMETRY_BRANCHES, CSpeedTreeRT::GEOMETRY_FRONDS}) {
    CSpeedTreeRT::SGeometry g;
    kit->GetGeometry(g, which);
    ForEachLastLodTriangle(g, WorldMatrix, [&](std::uint32_t i, const CVector3<float>& a, const CVector3<float>& b,
                                               const CVector3<float>& c) {
      CVector3<float> p;
      if (!RayHitsFrontTriangle(a, b, c, origin, direction, p)) return;
      // Measured between points, so the distance does not depend on the length of direction. On a
      // tie the triangle found first stays, as only a smaller distance replaces it.
      const float d = (p - origin).Length();
      if (d < distance) {
        distance = d;
        index = i;
        point = p;
        hit = true;
      }
    });
  }
  return hit;
}

// ---------------------------------------------------------------- world state

Result CTreeInstance::EvaluateRts(QVTime time) {
  QV_TRY(CTelra::EvaluateRts(time));
  // The three parts are overwritten from the world matrix on each evaluation, so a value set on
  // them directly does not last.
  DecomposeMatrix4(WorldMatrix, Rotation, Position, Scale);
  return QV_OK;
}

Result CTreeInstance::UpdateWorldBound() {
  // Without a tree there are no corners to move, and the previous box and bound stay.
  if (!Tree) return QV_OK;
  std::vector<CVector3<float>> corners;
  try {
    // Reserving first means the loop below does not allocate. The corners are built in a local
    // list, so running out of memory leaves Box as it was.
    corners.reserve(Tree->Box.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (const CVector3<float>& p : Tree->Box) corners.push_back(WorldMatrix.TransformCoord(p));
  Box = std::move(corners);
  // The bound is taken from the moved corners, so it fits the rotated box and must follow the
  // update of Box.
  WorldBound.SetFromPoints(Box);
  return QV_OK;
}

// ---------------------------------------------------------------- clone and copy

Result CTreeInstance::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CTreeInstance* clone = BaseClonedCopy<CSpatial>(*this, out, map, context, answer);
  // No clone means the base has already settled the outcome, and answer carries it.
  if (clone == nullptr) return answer;
  QV_TRY(CloneRefMember(HeldObject, clone->HeldObject, map, context));
  return CloneRefMember(Tree, clone->Tree, map, context);
}

Result CTreeInstance::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CTreeInstance* t = BaseCopiedTarget<CSpatial>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  QV_TRY(CopyRefMember(displaced, Tree, t->Tree));
  QV_TRY(CopyRefMember(displaced, HeldObject, t->HeldObject));
  t->WindMatrixOffset = WindMatrixOffset;
  t->Position = Position;
  t->Scale = Scale;
  t->Rotation = Rotation;
  try {
    // Copying the corners can allocate, and running out of memory becomes a result code. The
    // references and transform have already been copied by then.
    t->Box = Box;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->LightShaderParams = LightShaderParams;
  t->Material = Material;
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

QV_LOAD_PARTS(CTreeInstance, CSpatial)

// Every read stops the load at its first failure.
Result CTreeInstance::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  const bool wide = !legacy || version >= 201;
  // The references are Tree and then HeldObject. Save writes them and ResolveReferences resolves
  // them in the same order, so the three must change together.
  for (int i = 0; i < 2; ++i)
    QV_TRY(wide ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  QV_TRY(ReadValue(stream, WindMatrixOffset));
  // No count is stored for the light values or materials, so the sizes of both lists are part of
  // the stream format.
  for (float& f : LightShaderParams) QV_TRY(ReadValue(stream, f));
  for (SMaterial& m : Material) {
    // The list holds pointers so that the reads land in the material itself. A list of values
    // would fill temporary copies.
    for (CVector3<float>* v : {&m.Ambient, &m.Diffuse, &m.Specular, &m.Emission}) QV_TRY(ReadValue(stream, *v));
    QV_TRY(ReadValue(stream, m.Shininess));
  }
  return QV_OK;
}

Result CTreeInstance::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  held::ResolveMember(stream, link, Tree, this);
  held::ResolveMember(stream, link, HeldObject, this);
  return QV_OK;
}

Result CTreeInstance::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Tree.Get()));
  QV_TRY(WriteObjectReference(stream, HeldObject.Get()));
  QV_TRY(WriteValue(stream, WindMatrixOffset));
  for (float f : LightShaderParams) QV_TRY(WriteValue(stream, f));
  for (const SMaterial& m : Material) {
    for (const CVector3<float>& v : {m.Ambient, m.Diffuse, m.Specular, m.Emission}) QV_TRY(WriteValue(stream, v));
    QV_TRY(WriteValue(stream, m.Shininess));
  }
  return QV_OK;
}

void CTreeInstance::DescribeMembers(IMemberVisitor& visitor) {
  // Names are matched to LightShaderParams by index, so a new or moved parameter needs its name at
  // the same place.
  static const char16_t* const kLightNames[kLightParamCount] = {
      u"GlobalLightScalar", u"BranchLightScalar",           u"FrondLightScalar",
      u"LeafLightScalar",   u"AmbientScalar",               u"BillboardDarkSideLightScalar",
      u"BillboardBrightSideLightScalar", u"BillboardAmbientScalar"};
  visitor.BeginGroup(u"CTreeInstance Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"WindMatrixOffset", &WindMatrixOffset, false);
  // The address of x stands for the whole vector, so x, y and z must lie next to each other in
  // memory.
  visitor.MemberVector3(u"Position", &Position.x, true);
  visitor.MemberVector3(u"Scale", &Scale.x, true);
  DescribeFloatRun(visitor, u"Rotation", &Rotation.m[0][0], 9, false);
  DescribeVectorList(visitor, u"Box", Box, false);
  visitor.BeginGroup(u"LightShaderParams");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < kLightParamCount; ++i) visitor.MemberFloat(kLightNames[i], &LightShaderParams[i], false);
  visitor.LeaveGroup();
  visitor.BeginList(u"Material", static_cast<std::int32_t>(Material.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Material.size(); ++i) {
    SMaterial& m = Material[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberVector3(u"Ambient", &m.Ambient.x, true);
    visitor.MemberVector3(u"Diffuse", &m.Diffuse.x, true);
    visitor.MemberVector3(u"Specular", &m.Specular.x, true);
    visitor.MemberVector3(u"Emission", &m.Emission.x, true);
    visitor.MemberFloat(u"Shininess", &m.Shininess, false);
    visitor.LeaveGroup();
  }
  // The first call closes the material list and the second the outer group. Each EnterGroup needs
  // its own LeaveGroup, or the base members would be nested too deep.
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CTreeInstance::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Tree.Get(), true);
  visitor.Visit(HeldObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CTreeInstance::GetMemorySize() const {
  // The base counts its own part, so only the bytes this class adds are included.
  return CSpatial::GetMemorySize() + (sizeof(CTreeInstance) - sizeof(CSpatial));
}

}  // namespace QV
