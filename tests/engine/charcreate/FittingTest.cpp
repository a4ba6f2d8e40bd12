// Cloth fitting records and the surface offset control that places fitted
// cloth on a body, and the auto-hide record of a body mesh: their layouts,
// the older layouts with their defaults, the placement in parallel against
// the same placement in order, and damaged or mismatched input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../character/ByteStream.h"
#include "../scene/SceneFixtures.h"
#include "qv/charcreate/AutoHideMeshData.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/charcreate/ClothFittingData.h"
#include "qv/charcreate/SurfaceOffsetControl.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using V3 = CVector3<float>;

// Tests cloth fitting from the stored record to the placed vertices, along with the auto-hide
// record. The record tests save an object or assemble its bytes by hand, load them under a chosen
// class version and check both the values and that no byte is left over. The placement tests build
// a random reference mesh and cloth with MakeFit, evaluate the control and read the cloth's world
// positions. Tests that stream whole trees or use controls call this function first, so that the
// classes they need are registered.
void Classes() {
  scene_test::Creators();
  RegisterCharCreateClasses();
}

// Every size taken here also checks GetDiskSize against the bytes really written, so the two
// cannot drift apart unnoticed in a test that only compares sizes.
std::size_t SavedSize(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data.size();
}

Bytes Saved(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  return out.Data;
}

// What Load reads of a saved record: all but the record head (class id and
// size) that the stream reads before it.
Bytes Body(const CBase& object) {
  Bytes b = Saved(object);
  return Bytes(b.begin() + 12, b.end());
}

// The saved bytes after the record head and the object id (a loaded
// object has an id of its own).
Bytes AfterId(const CBase& object) {
  Bytes b = Saved(object);
  // The 20 bytes are 12 of record head and 8 of object id.
  return Bytes(b.begin() + 20, b.end());
}

// A record read back from bytes written with class version v.
Result LoadAt(const B& b, std::int32_t v, CClothFittingData& out, std::uint64_t* left = nullptr) {
  ByteStream in(b.d, 306);
  // The version is set per class, so the base class part of the same record is still read with
  // whatever version the stream gives it. References are queued in a link that ends with this call
  // and are not resolved.
  in.ClassVersions[&rtti::CClothFittingData] = v;
  CLoadContext link;
  const Result r = out.Load(in, link, nullptr);
  if (left) *left = in.BytesLeft();
  return r;
}

// The base class part that every hand-made record has to begin with. It carries the id of a
// temporary object, which is why loaded records are compared by value or from behind the id.
B CustomDataHead() {
  B b;
  b.bytes(Body(CCustomData()));
  return b;
}

// The corners and weights come from the caller; the other fields get fixed values that differ from
// zero, so that a field lost in a save shows up.
CClothFittingData::CVertexSkinData Skin(std::int32_t v0, std::int32_t v1, std::int32_t v2, V3 w) {
  CClothFittingData::CVertexSkinData s;
  s.TriangleIndex = 7;
  s.Vertex[0] = v0;
  s.Vertex[1] = v1;
  s.Vertex[2] = v2;
  s.BarycentricWeight = w;
  s.SkinOffsetDirection = V3(0, 0, 1);
  s.SkinOffsetLength = 0.25f;
  s.LocalSkinOffsetDirection = V3(1, 0, 0);
  return s;
}

TEST(ClothFitting, DefaultsLayoutAndRoundTrip) {
  CClothFittingData d;
  std::uint32_t inflate = 0;
  std::memcpy(&inflate, &d.TaubinInflate, 4);
  // The bit pattern is compared so that the default must be this exact float, with no rounding
  // tolerance.
  EXPECT_EQ(inflate, 0x3F07AE14u);
  EXPECT_EQ(d.RevisionCode, 258u);
  const std::size_t head = SavedSize(CCustomData());
  // 6 counts, 6 + 6 settings, the transform, 5 + 1 bytes, revision, groups,
  // flag, relations, text and region.
  EXPECT_EQ(SavedSize(d), head + 6 * 4 + 24 + 1 + 20 + 60 + 4 + 1 + 4 + 4 + 1 + 4 + 4 + 4);

  CBuffer<V3> local, world;
  local.Assign(2, nullptr);
  world.Assign(2, nullptr);
  local[1] = V3(1, 2, 3);
  world[0] = V3(4, 5, 6);
  ASSERT_EQ(d.SetOriginalBuffers(local, world), QV_OK);
  // The two skin lists get different lengths, and their entries differ, so reading one in place of
  // the other would change the bytes compared below.
  d.VertexSkinData = {Skin(0, 1, 2, V3(0.5f, 0.25f, 0.25f)), Skin(2, 1, 0, V3(1, 0, 0))};
  d.OriginalVertexSkinData = {d.VertexSkinData[1]};
  d.VertexConformWeight = {0.5f, 1.0f};
  d.CollisionMargin = 0.75f;
  d.ReferenceObjectLocal.Translate = V3(0, 1, 0);
  CRigidGroupData g;
  g.XyzIndex = {3, 1};
  g.OffsetToBasePivot = {V3(1, 1, 1)};
  g.ReferenceBodyMeshXyzIndex = {9, 4};
  g.BaseBoundingSize = V3(2, 2, 2);
  d.RigidGroupData = {g};
  // A negative key and an empty list are both legal here and must come back as they are.
  d.VertexReferenceRelation = {{5, {1, 2}}, {-1, {}}};
  d.AuxiliaryText = u"fit \u00e9";
  d.CustomConformRegion = {8, -3};
  const Bytes first = Saved(d);
  EXPECT_EQ(d.GetDiskSize(), first.size());
  // An empty group takes 44 bytes. Two cloth indices add 8, two reference indices 8 and one offset
  // vector 12, which makes 72.
  EXPECT_EQ(g.GetDiskSize(), 44u + 8 + 8 + 12);

  B fresh;
  fresh.bytes(Body(d));
  CClothFittingData back;
  std::uint64_t left = 1;
  ASSERT_EQ(LoadAt(fresh, 115, back, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(AfterId(back), AfterId(d));
  EXPECT_EQ(back.RigidGroupData, d.RigidGroupData);
  EXPECT_EQ(back.VertexReferenceRelation, d.VertexReferenceRelation);
  EXPECT_EQ(back.CustomConformRegion, d.CustomConformRegion);
  EXPECT_EQ(back.AuxiliaryText, d.AuxiliaryText);
  EXPECT_EQ(back.RevisionCode, 258u);

  // Copies are deep; a record of another class is refused.
  CClothFittingData copy;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(d.CopyTo(&copy, displaced), QV_OK);
  EXPECT_EQ(AfterId(copy), AfterId(d));
  CCustomData other;
  EXPECT_EQ(d.CopyTo(&other, displaced), QV_E_INVALID_ARG);
}

TEST(ClothFitting, OlderLayoutsTakeTheirDefaults) {
  // Version 100: a short skin record, the extra value after the collision
  // iterations, and nothing after the smoothing weight.
  B v100 = CustomDataHead();
  v100.u32(1).floats({1, 2, 3}).u32(0);
  v100.u32(1).i32(5).floats({1, 0, 0}).floats({0, 0, 1}).f32(2.0f);
  // The marker word stands between the collision iterations and the smoothing iterations. A loader
  // that did not skip it would read it as SmoothIteration instead of 6 and leave 4 bytes over.
  v100.f32(0.5f).i32(4).u32(0xDEADBEEF).i32(6).floats({0.2f, 0.3f, 0.4f});
  CClothFittingData a;
  std::uint64_t left = 1;
  ASSERT_EQ(LoadAt(v100, 100, a, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(a.VertexSkinData.size(), 1u);
  EXPECT_EQ(a.VertexSkinData[0].TriangleIndex, 5);
  EXPECT_EQ(a.VertexSkinData[0].Vertex[1], 0);
  EXPECT_EQ(a.VertexSkinData[0].SkinOffsetLength, 2.0f);
  // This version stores neither original skin records nor conform weights. Both still come out
  // with one entry, matching the single skin record, and the weight is the neutral 1.0.
  EXPECT_EQ(a.OriginalVertexSkinData.size(), 1u);
  EXPECT_EQ(a.VertexConformWeight, std::vector<float>{1.0f});
  EXPECT_EQ(a.OriginalWorldNormalBuffer.GetCount(), 1u);
  EXPECT_EQ(a.OriginalWorldNormalBuffer[0].z, 3.0f);
  EXPECT_EQ(a.CollisionIteration, 4);
  EXPECT_EQ(a.SmoothIteration, 6);
  // A record without a stored revision gets 257, while a new object starts at 258, so the two can
  // be told apart after loading.
  EXPECT_EQ(a.RevisionCode, 257u);
  EXPECT_EQ(a.CollisionDensity, 2);
  EXPECT_TRUE(a.IsApplyOnClothFitting);

  // Version 108: corner records without the local direction, the settings
  // up to the fitting flag, and rigid groups of the older form.
  B v108 = CustomDataHead();
  v108.u32(0).u32(0);
  v108.u32(0);                                                     // original skin data
  v108.u32(1).i32(9).i32(1).i32(2).i32(3).floats({0.2f, 0.3f, 0.5f}).floats({0, 1, 0}).f32(1.5f);
  v108.u32(1).f32(0.75f);                                          // conform weights
  v108.f32(0).i32(1).i32(0).floats({0.1f, 0.5f, 1.0f});
  v108.u8(0).i32(3).f32(0.2f).i32(1).f32(0.5f).f32(0.53f);
  v108.floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  v108.f32(4.0f).u8(0);
  // The older group stores one float for its size, then the pivot offsets, the reference indices
  // and the cloth indices. The single 2.5 has to reach the y component of BaseBoundingSize, and
  // the indices 4 and 2 end up sorted in a set.
  v108.u32(1).f32(2.5f).u32(1).floats({1, 2, 3}).u32(2).i32(4).i32(2).u32(1).i32(7).floats({0, 0, 1});
  CClothFittingData b;
  ASSERT_EQ(LoadAt(v108, 108, b, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(b.VertexSkinData.size(), 1u);
  EXPECT_EQ(b.VertexSkinData[0].Vertex[2], 3);
  EXPECT_EQ(b.VertexSkinData[0].LocalSkinOffsetDirection.x, 0.0f);
  // This version stores the list, here with a count of 0, and that emptiness is kept. It is not
  // filled in as for version 100.
  EXPECT_TRUE(b.OriginalVertexSkinData.empty());
  EXPECT_EQ(b.VertexConformWeight, std::vector<float>{0.75f});
  EXPECT_FALSE(b.CollisionAllLayers);
  EXPECT_EQ(b.RayCastingLimitLength, 4.0f);
  EXPECT_FALSE(b.IsApplyOnClothFitting);
  ASSERT_EQ(b.RigidGroupData.size(), 1u);
  EXPECT_EQ(b.RigidGroupData[0].BaseBoundingSize.y, 2.5f);
  EXPECT_EQ(b.RigidGroupData[0].ReferenceBodyMeshXyzIndex, (std::set<std::int32_t>{2, 4}));
  EXPECT_EQ(b.RigidGroupData[0].XyzIndex, std::vector<std::int32_t>{7});
  EXPECT_EQ(b.RevisionCode, 257u);

  // Counts beyond the record and groups of a newer version are refused.
  B huge = CustomDataHead();
  // The count asks for 0x40000000 vectors of 12 bytes, while 12 bytes follow. The product is a
  // multiple of 2^32, so a size check done in 32 bits would see 0 and let the count through.
  huge.u32(0x40000000).floats({1, 2, 3});
  CClothFittingData c;
  EXPECT_EQ(LoadAt(huge, 115, c), QV_E_BAD_DATA);
  CClothFittingData withGroup;
  withGroup.RigidGroupData.resize(1);
  Bytes bytes = Body(withGroup);
  // Counted from the end: a 1-byte flag and the empty relations, text and region at 4 bytes each
  // follow the group, which itself takes 44 bytes. Any field added behind the groups moves this
  // offset.
  const std::size_t group = bytes.size() - (1 + 4 + 4 + 4) - 44;  // the group's version words
  bytes[group + 4] = 1;                                            // 1.1
  B newer;
  newer.bytes(bytes);
  CClothFittingData d;
  EXPECT_EQ(LoadAt(newer, 115, d), QV_E_TOO_NEW);
}

// A reference mesh of r positions and a cloth of n vertices fitted to it.
struct Fit {
  // The control does not keep this mesh alive: one case below resets this pointer and expects the
  // evaluation to fail. A Fit must therefore outlive the evaluations made on it.
  CPointer<CTriMesh> Reference;
  CPointer<CTriMesh> Cloth;
  CPointer<CClothFittingData> Data;
  CPointer<CSurfaceOffsetControl> Control;
};

// r must be at least 1, because corners are drawn from 0 to r - 1. n may be 0. The fixed seed
// gives a repeatable fit within one build.
Fit MakeFit(std::size_t r, std::size_t n, std::uint32_t seed) {
  Fit f;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<std::int32_t> pick(0, static_cast<std::int32_t>(r) - 1);
  f.Reference.Reset(new CTriMesh);
  EXPECT_EQ(f.Reference->AllocateWorldXYZ(r), QV_OK);
  for (std::size_t i = 0; i < r; ++i) f.Reference->WorldXYZ[i] = V3(u(rng), u(rng), u(rng));
  f.Reference->MarkWorldXYZUpdated(true);
  f.Cloth.Reset(new CTriMesh);
  EXPECT_FALSE(Failed(f.Cloth->AllocateWorldXYZ(n)));
  f.Cloth->ImmediateUpdateFlag = true;
  f.Data.Reset(new CClothFittingData);
  f.Data->OriginalLocalXyzBuffer.Assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    f.Data->OriginalLocalXyzBuffer[i] = V3(u(rng), u(rng), u(rng));
    // The weights are never negative beyond rounding, and they sum to 1. If both draws are 0, a is
    // 0.5, b is 0.5 * 1 / 2 = 0.25 and the third weight is 0.25.
    const float a = (u(rng) + 1.0f) / 2.0f, b = (1.0f - a) * (u(rng) + 1.0f) / 2.0f;
    f.Data->VertexSkinData.push_back(Skin(pick(rng), pick(rng), pick(rng), V3(a, b, 1.0f - a - b)));
  }
  f.Control.Reset(new CSurfaceOffsetControl);
  f.Control->FittingData = f.Data.Get();
  f.Control->ReferenceMesh = f.Reference.Get();
  EXPECT_EQ(f.Cloth->AddControl(f.Control.Get()), QV_OK);
  return f;
}

TEST(SurfaceOffset, PlacesClothOnTheReferenceSurface) {
  Classes();
  Fit f = MakeFit(50, 100, 1);
  // The full weight on corner 17 makes the expected result a known position. The check below wants
  // that position itself, with neither the record's offset of 0.25 nor the conform weight of 0.5
  // showing in it.
  f.Data->VertexSkinData[0] = Skin(17, 3, 4, V3(1, 0, 0));
  f.Data->VertexConformWeight = {0.5f, 0.25f};
  ASSERT_EQ(f.Control->EvaluateData(0), QV_OK);
  // Evaluation extends a weight list that is too short: the two given values stay and the
  // remaining 98 become 1.0.
  EXPECT_EQ(f.Data->VertexConformWeight.size(), 100u);
  EXPECT_EQ(f.Data->VertexConformWeight[1], 0.25f);
  EXPECT_EQ(f.Data->VertexConformWeight[99], 1.0f);
  const V3 p = f.Reference->WorldXYZ[17];
  EXPECT_NEAR(f.Cloth->WorldXYZ[0].x, p.x, 1e-6f);
  EXPECT_NEAR(f.Cloth->WorldXYZ[0].y, p.y, 1e-6f);
  EXPECT_NEAR(f.Cloth->WorldXYZ[0].z, p.z, 1e-6f);
  EXPECT_TRUE(f.Cloth->ReCalculateNormal);
  EXPECT_TRUE(f.Cloth->IsWorldXYZUpdated());

  // In parallel and in order the bytes agree.
  Fit big = MakeFit(5000, 200000, 2);
  std::vector<V3> serial(200000), parallel(200000);
  CSurfaceOffsetControl::PlaceVertices(*big.Data, serial.data(), serial.size(), big.Reference->WorldXYZ.GetData(), false);
  CSurfaceOffsetControl::PlaceVertices(*big.Data, parallel.data(), parallel.size(), big.Reference->WorldXYZ.GetData(), true);
  // Comparing bytes is stricter than comparing floats, since it also tells 0 from -0. It holds
  // only if each vertex is computed by the same operations in both modes.
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(V3)), 0);
  ASSERT_EQ(big.Control->EvaluateData(0), QV_OK);
  EXPECT_EQ(std::memcmp(serial.data(), big.Cloth->WorldXYZ.GetData(), serial.size() * sizeof(V3)), 0);
}

TEST(SurfaceOffset, MismatchedOrMissingInputChangesNothing) {
  Classes();
  struct Case {
    const char* what;
    void (*damage)(Fit&);
    Result expected;
  };
  // Valid corners run from 0 to 49, so 50 is the first one out of range. The bad corners sit in
  // records 42 and 7, not in the first, so a control that checked each record just before placing
  // it would already have moved earlier vertices.
  const Case cases[] = {
      {"inactive", [](Fit& f) { f.Control->Active = false; }, QV_NOTHING},
      {"99 records for 100 vertices", [](Fit& f) { f.Data->VertexSkinData.pop_back(); }, QV_E_BAD_DATA},
      {"local buffer short", [](Fit& f) { f.Data->OriginalLocalXyzBuffer.Assign(99, nullptr); }, QV_E_BAD_DATA},
      {"corner past the reference", [](Fit& f) { f.Data->VertexSkinData[42].Vertex[2] = 50; }, QV_E_BAD_DATA},
      {"negative corner", [](Fit& f) { f.Data->VertexSkinData[7].Vertex[0] = -1; }, QV_E_BAD_DATA},
      {"no fitting data", [](Fit& f) { f.Control->FittingData = nullptr; }, QV_E_BAD_DATA},
      {"reference mesh gone", [](Fit& f) { f.Reference.Reset(); }, QV_E_BAD_DATA},
  };
  for (const Case& c : cases) {
    Fit f = MakeFit(50, 100, 3);
    c.damage(f);
    EXPECT_EQ(f.Control->EvaluateData(0), c.expected) << c.what;
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(f.Cloth->WorldXYZ[i].x, 0.0f) << c.what;
  }
  // A geometry without positions still has its flags set.
  Fit empty = MakeFit(3, 0, 4);
  // Cleared first, so that the value checked below must come from the evaluation.
  empty.Cloth->ReCalculateNormal = false;
  ASSERT_EQ(empty.Control->EvaluateData(0), QV_OK);
  EXPECT_TRUE(empty.Cloth->ReCalculateNormal);
  EXPECT_TRUE(empty.Cloth->IsWorldXYZUpdated());
}

TEST(SurfaceOffset, ReferencesSurviveSaveAndLoadAndOlderLayouts) {
  Classes();
  ResetUniqueIDs(3000);
  Fit f = MakeFit(10, 4, 5);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  f.Cloth->SetName(u"Cloth");
  f.Reference->SetName(u"Body");
  root->AttachChild(f.Cloth.Get());
  root->AttachChild(f.Reference.Get());
  // The control stores ids for its mesh and its fitting data. Both objects have to be part of the
  // saved tree, or the ids would have nothing to resolve to after loading.
  f.Cloth->AddCustomData(f.Data.Get());
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* node = loaded.GetRootNode(0);
  auto* control = ObjectCast<CSurfaceOffsetControl>(FindObjectOfClass(node, rtti::CSurfaceOffsetControl));
  ASSERT_NE(control, nullptr);
  ASSERT_NE(control->ReferenceMesh.Get(), nullptr);
  EXPECT_EQ(control->ReferenceMesh->GetName(), u"Body");
  ASSERT_NE(control->FittingData.Get(), nullptr);
  EXPECT_EQ(control->FittingData->VertexSkinData.size(), 4u);
  const Bytes second = scene_test::SaveRoot(node);
  CStream again;
  // Restarting at the same id as before the first load gives the objects the same ids again;
  // otherwise the two saves would differ in their ids alone.
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(second, scene_test::SaveRoot(again.GetRootNode(0)));
  EXPECT_EQ(SavedSize(*control), SavedSize(CDataControl()) + 16);

  // Class version 100 stores a reference-mesh id that is never taken; 101
  // stores none.
  for (std::int32_t v : {100, 101}) {
    B b;
    b.bytes(Body(CDataControl())).u64(0);
    if (v == 100) b.u64(0);
    ByteStream in(b.d, 306);
    in.ClassVersions[&rtti::CSurfaceOffsetControl] = v;
    CLoadContext link;
    CSurfaceOffsetControl c;
    ASSERT_EQ(c.Load(in, link, nullptr), QV_OK) << v;
    // For version 100 this shows that the second id was consumed even though it is not used.
    EXPECT_EQ(in.BytesLeft(), 0u) << v;
    ASSERT_EQ(c.ResolveReferences(in, link), QV_OK) << v;
    EXPECT_EQ(c.ReferenceMesh.Get(), nullptr);
  }
}

TEST(AutoHide, EntriesInKeyOrderAndTheLastOfATwiceStoredKey) {
  Classes();
  using D = CCharacterAutoHideMeshData;
  D d;
  const std::size_t head = SavedSize(CCustomData());
  EXPECT_EQ(SavedSize(d), head + 4);
  // The entries are added out of order on purpose. The map sorts by name first, so Shirt comes
  // before ShirtLong, and then by id as an unsigned number: read as signed, 0x80000000 would come
  // before 1.
  d.HideMeshAt(D::CMeshId(u"ShirtLong", 0)).Indices = {3, 1};
  d.HideMeshAt(D::CMeshId(u"Shirt", 0x80000000u)).Type = D::HideByVertex;
  d.HideMeshAt(D::CMeshId(u"Shirt", 1));
  std::vector<std::pair<WString, std::uint32_t>> order;
  for (const auto& [id, hide] : d.GetHideMeshMap()) order.emplace_back(id.MeshName, id.CustomId);
  EXPECT_EQ(order, (std::vector<std::pair<WString, std::uint32_t>>{
                       {u"Shirt", 1}, {u"Shirt", 0x80000000u}, {u"ShirtLong", 0}}));
  // Each entry has eight 4-byte words of its own, the 19 characters of the three names take 2
  // bytes each and the two indices 4 each: 4 + 96 + 38 + 8 = 146 bytes after the head.
  EXPECT_EQ(SavedSize(d), head + 4 + 3 * 32 + 2 * (5 + 5 + 9) + 4 * 2);

  // The same id twice: one entry with the second's type and indices.
  B b;
  b.bytes(Body(CCustomData())).u32(2);
  b.u32(1).u32(0).wstr(u"Hat").u32(9).u32(1).u32(0).i32(0).u32(2).i32(5).i32(6);
  b.u32(1).u32(0).wstr(u"Hat").u32(9).u32(1).u32(0).i32(1).u32(1).i32(8);
  ByteStream in(b.d, 306);
  CLoadContext link;
  D back;
  ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
  ASSERT_EQ(back.GetHideMeshMap().size(), 1u);
  const D::CHideMeshData& hat = back.GetHideMeshMap().begin()->second;
  EXPECT_EQ(hat.Type, D::HideByVertex);
  // The second entry replaces the first one's indices. A merge would have given 5, 6 and 8.
  EXPECT_EQ(hat.Indices, std::set<std::int32_t>{8});

  // A record newer than 1.0 is refused.
  B newer;
  // The first word is the entry count; the two after it are the version, here 1.1.
  newer.bytes(Body(CCustomData())).u32(1).u32(1).u32(1).wstr(u"Hat").u32(9).u32(1).u32(0).i32(0).u32(0);
  ByteStream n(newer.d, 306);
  D refused;
  EXPECT_EQ(refused.Load(n, link, nullptr), QV_E_TOO_NEW);
}

}  // namespace
}  // namespace QV
