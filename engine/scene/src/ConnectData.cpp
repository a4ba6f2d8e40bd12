/*
 * Joins two triangle meshes by making their world positions agree at listed vertices and giving
 * them common normals there. XYZIDs0 and XYZIDs1 pick the vertices of each side, and NormalIDs0
 * and NormalIDs1 hold lists of normals that are matched by index. EvaluateData brings the world
 * buffers of both meshes up to date and then writes the joined values straight into them. Either
 * mesh pointer can be null, after a failed relink for example, and evaluation then leaves both
 * meshes alone.
 */
#include "qv/scene/ConnectData.h"

#include <cmath>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

namespace {

// Builds new lists with the same ids, so that a change in the copy does not reach the source. A
// null list stays null.
std::vector<CConnectData::NormalList> CopyLists(const std::vector<CConnectData::NormalList>& lists) {
  std::vector<CConnectData::NormalList> out;
  out.reserve(lists.size());
  for (const auto& l : lists)
    out.push_back(l ? std::make_shared<std::vector<std::uint32_t>>(*l) : CConnectData::NormalList());
  return out;
}

Result ReadNormalLists(CIoStream& stream, std::vector<CConnectData::NormalList>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Checked with 4 bytes per list, the size of the count that each list begins with, before the
  // loop relies on the number.
  QV_TRY(CheckStreamCount(stream, count, 4));
  // The lists are gathered aside and moved to out at the end, so a failed read leaves out as it
  // was.
  std::vector<CConnectData::NormalList> lists;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto list = std::make_shared<std::vector<std::uint32_t>>();
    QV_TRY(ReadCountedArray(stream, *list));
    lists.push_back(std::move(list));
  }
  out = std::move(lists);
  return QV_OK;
}

Result WriteNormalLists(CIoStream& stream, const std::vector<CConnectData::NormalList>& lists) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(lists.size())));
  static const std::vector<std::uint32_t> kEmpty;
  // A null list is stored as an empty one, and ReadNormalLists gives it back as a list without
  // ids.
  for (const auto& l : lists) QV_TRY(WriteCountedArray(stream, l ? *l : kEmpty));
  return QV_OK;
}

void DescribeList(IMemberVisitor& visitor, const WString& title, const std::vector<std::uint32_t>& list) {
  visitor.BeginList(title, static_cast<std::int32_t>(list.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The visitor gets the address of this local copy, so writing through it does not change the
    // stored id.
    std::uint32_t value = list[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberUInt(u"", &value, true);
  }
  visitor.LeaveGroup();
}

// Normalised when the length is not 0 (a NaN length counts as not 0).
CVector3<float> NormalisedUnlessZero(const CVector3<float>& v) {
  // For (3, 0, 4) the length is 5 and the result is (0.6, 0, 0.8). A zero vector is returned
  // unchanged, which avoids the division by zero.
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return v;
  return CVector3<float>(v.x / length, v.y / length, v.z / length);
}

}  // namespace

// The copy gets normal lists of its own, while CopyTo lets both objects share them. The mesh
// pointers name the same meshes in either case.
CConnectData::CConnectData(const CConnectData& other)
    : CTelra(other),
      Mesh0(other.Mesh0),
      XYZIDs0(other.XYZIDs0),
      Mesh1(other.Mesh1),
      XYZIDs1(other.XYZIDs1),
      NormalIDs0(CopyLists(other.NormalIDs0)),
      NormalIDs1(CopyLists(other.NormalIDs1)),
      ConnectDirectly(other.ConnectDirectly) {}

Result CConnectData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CConnectData>(out); }

Result CConnectData::RemapReferences(const CloneMap& map) {
  for (CWatchedPointer<CTriMesh>* mesh : {&Mesh0, &Mesh1}) {
    if (mesh->Get() == nullptr) continue;
    // A mesh without an entry in the map keeps its pointer, so a cloned connection can still refer
    // to an original mesh.
    if (auto it = map.find(mesh->Get()); it != map.end()) *mesh = ObjectCast<CTriMesh>(it->second);
  }
  return QV_OK;
}

// Replaces each mesh by the CTriMesh of the same name found from root. If there is no match the
// pointer becomes null and the relink goes on without an error. A pointer that was null before is
// left alone, as it has no name to search for.
Result CConnectData::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (CWatchedPointer<CTriMesh>* mesh : {&Mesh0, &Mesh1}) {
    if (mesh->Get() == nullptr) continue;
    const WString name = mesh->Get()->GetName();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &CTriMesh::Rtti();
    filter.Derived = true;
    *mesh = ObjectCast<CTriMesh>(root->FindObject(filter));
  }
  return CTelra::RelinkByName(root);
}

Result CConnectData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CConnectData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CConnectData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Mesh0 = Mesh0.Get();
  t->XYZIDs0 = XYZIDs0;
  t->Mesh1 = Mesh1.Get();
  t->XYZIDs1 = XYZIDs1;
  t->ConnectDirectly = ConnectDirectly;
  t->NormalIDs0 = NormalIDs0;  // the lists are shared
  t->NormalIDs1 = NormalIDs1;
  return QV_OK;
}

QV_LOAD_PARTS(CConnectData, CTelra)

// The older stream form held 32-bit mesh ids up to version 200 and no mode
// up to 201.
Result CConnectData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  const bool wideIds = !legacy || v > 200;
  // An older stream may hold no mode, so the value from before the load must not remain.
  if (legacy) ConnectDirectly = false;
  // Queues the id of Mesh0 and then that of Mesh1, the order in which ResolveReferences takes
  // them. The arrays follow by kind and not by mesh: both vertex arrays, then both sets of normal
  // lists, as in Save.
  QV_TRY(wideIds ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  QV_TRY(wideIds ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  QV_TRY(ReadCountedArray(stream, XYZIDs0));
  QV_TRY(ReadCountedArray(stream, XYZIDs1));
  QV_TRY(ReadNormalLists(stream, NormalIDs0));
  QV_TRY(ReadNormalLists(stream, NormalIDs1));
  if (!legacy || v > 201) QV_TRY(ReadBool8(stream, ConnectDirectly));
  return QV_OK;
}

Result CConnectData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  Mesh0 = ObjectCast<CTriMesh>(::QV::ResolveNextReference(stream, link, nullptr));
  Mesh1 = ObjectCast<CTriMesh>(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CConnectData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Mesh0.Get()));
  QV_TRY(WriteObjectReference(stream, Mesh1.Get()));
  QV_TRY(WriteCountedArray(stream, XYZIDs0));
  QV_TRY(WriteCountedArray(stream, XYZIDs1));
  QV_TRY(WriteNormalLists(stream, NormalIDs0));
  QV_TRY(WriteNormalLists(stream, NormalIDs1));
  return WriteBool8(stream, ConnectDirectly);
}

void CConnectData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CConnectData Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"ConnectDirectly", &ConnectDirectly, false);
  // One row per mesh lets a single loop describe both sides. Vertices and Lists are references to
  // the members, so nothing is copied into the table.
  const struct Side {
    const char16_t* Mesh;
    CTriMesh* Object;
    const char16_t* Ids;
    const std::vector<std::uint32_t>& Vertices;
    const char16_t* Normals;
    const std::vector<NormalList>& Lists;
  } sides[] = {{u"Mesh0", Mesh0.Get(), u"XYZIDs0", XYZIDs0, u"NormalIDs0", NormalIDs0},
               {u"Mesh1", Mesh1.Get(), u"XYZIDs1", XYZIDs1, u"NormalIDs1", NormalIDs1}};
  for (const Side& side : sides) {
    visitor.MemberObject(side.Mesh, side.Object);
    visitor.EnterGroup();
    DescribeList(visitor, side.Ids, side.Vertices);
    visitor.BeginGroup(side.Normals);
    visitor.EnterGroup();
    for (std::size_t i = 0; i < side.Lists.size(); ++i) {
      visitor.BeginListItem(static_cast<std::int32_t>(i));
      DescribeList(visitor, u"", side.Lists[i] ? *side.Lists[i] : std::vector<std::uint32_t>());
    }
    visitor.LeaveGroup();
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

std::uint64_t CConnectData::GetMemorySize() const {
  std::uint64_t size = CTelra::GetMemorySize() + sizeof(CConnectData) - sizeof(CTelra) +
                       4 * (XYZIDs0.size() + XYZIDs1.size());
  // Adds 16 for the pointer of each list and, if it is set, the vector object and 4 bytes per id,
  // so three ids add 12. A list shared through CopyTo is counted in each object that holds it.
  for (const auto* lists : {&NormalIDs0, &NormalIDs1})
    for (const auto& l : *lists) size += 16 + (l ? sizeof(*l) + 4 * l->size() : 0);
  return size;
}

bool CConnectData::HasCustomData() const {
  // Vertex or normal ids alone do not count; a mesh has to be set.
  return Mesh0.Get() != nullptr || Mesh1.Get() != nullptr || CTelra::HasCustomData();
}

Result CConnectData::EvaluateData(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  CTriMesh* m0 = Mesh0.Get();
  CTriMesh* m1 = Mesh1.Get();
  // One mesh that is inactive or hidden is enough to leave both as they are.
  if (m0 == nullptr || m1 == nullptr || !m0->IsActive() || !m1->IsActive() || m0->IsHide || m1->IsHide)
    return QV_NOTHING;
  // The refresh has to come before the edits, because the joined values are written over entries
  // of these same buffers.
  m0->UpdateWorldXYZ(false);
  m1->UpdateWorldXYZ(false);
  m0->UpdateNormals();
  m1->UpdateNormals();
  auto& p0 = m0->WorldXYZ;
  auto& p1 = m1->WorldXYZ;
  const std::size_t s = XYZIDs0.size();
  if (s > 0 && ConnectDirectly) {
    for (std::size_t i = 0; i < s; ++i) {
      // The second array is read backwards: with s = 4, entry 0 is paired with 3 and entry 1 with
      // 2. Positions are copied from mesh 1 to mesh 0, so only mesh 0 moves. A pair with an id out
      // of range is skipped on its own.
      const std::size_t j = s - 1 - i;
      if (j >= XYZIDs1.size() || XYZIDs0[i] >= p0.size() || XYZIDs1[j] >= p1.size()) continue;
      p0[XYZIDs0[i]] = p1[XYZIDs1[j]];
    }
  } else if (s > 0) {
    // Number of mesh 1 vertices that meet one vertex of mesh 0. With s = 4 and 8 ids, k is 2 and i
    // = 1 uses XYZIDs1[2] and XYZIDs1[3]; ids from k * s on are not used. With fewer than s ids, k
    // is 0 and each mean is just the position itself.
    const std::size_t k = XYZIDs1.size() / s;
    for (std::size_t i = 0; i < s; ++i) {
      // The whole group is checked before anything is written, so one id out of range leaves all
      // its positions unchanged.
      bool inside = XYZIDs0[i] < p0.size();
      for (std::size_t g = 0; g < k && inside; ++g) inside = XYZIDs1[k * i + g] < p1.size();
      if (!inside) continue;
      CVector3<float> sum = p0[XYZIDs0[i]];
      for (std::size_t g = 0; g < k; ++g) sum += p1[XYZIDs1[k * i + g]];
      // The vertex of mesh 0 is counted as well: for k = 2 and x values 0, 3 and 6, the mean is 9
      // / 3 = 3, which all three vertices receive.
      const float n = 1.0f + static_cast<float>(k);
      const CVector3<float> mean(sum.x / n, sum.y / n, sum.z / n);
      p0[XYZIDs0[i]] = mean;
      for (std::size_t g = 0; g < k; ++g) p1[XYZIDs1[k * i + g]] = mean;
    }
  }
  auto& n0 = m0->WorldNormal;
  auto& n1 = m1->WorldNormal;
  // An entry needs a list on both sides, so the shortest array sets the limit. Without vertex ids
  // s is 0 and the normals stay unchanged.
  const std::size_t lists = std::min({s, NormalIDs0.size(), NormalIDs1.size()});
  for (std::size_t i = 0; i < lists; ++i) {
    static const std::vector<std::uint32_t> kNone;
    const auto& ids0 = NormalIDs0[i] ? *NormalIDs0[i] : kNone;
    const auto& ids1 = NormalIDs1[i] ? *NormalIDs1[i] : kNone;
    CVector3<float> a(0, 0, 0), b(0, 0, 0);
    // Here ids out of range are left out one by one, and the rest of the list still takes part.
    for (std::uint32_t id : ids0)
      if (id < n0.size()) a += n0[id];
    for (std::uint32_t id : ids1)
      if (id < n1.size()) b += n1[id];
    // Each side is brought to unit length first, so a side with many normals weighs no more than a
    // side with one. The sums (0, 0, 2) and (0, 3, 0) give (0, 1, 1), and then about (0, 0.707,
    // 0.707).
    const CVector3<float> c = NormalisedUnlessZero(NormalisedUnlessZero(a) + NormalisedUnlessZero(b));
    for (std::uint32_t id : ids0)
      if (id < n0.size()) n0[id] = c;
    for (std::uint32_t id : ids1)
      if (id < n1.size()) n1[id] = c;
  }
  return QV_OK;
}

}  // namespace QV
