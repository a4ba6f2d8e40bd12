// Group shapes and shape instances: records of every version, the binding
// of instances to shapes, private edge copies, bounds and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "VectorFixtures.h"
#include "qvtest/StreamDigest.h"
#include "qv/vector2d/GroupShape.h"

using namespace QV;
using namespace vector_test;

namespace {

// Control point first, then anchor point, the order in which the records store them too.
CEdge::EdgeCurve Curve(float cx, float cy, float ax, float ay) { return {{cx, cy}, {ax, ay}}; }

// A shape in the XY plane with one edge per curve list.
CPointer<CShape> MakeShape(std::initializer_list<std::vector<CEdge::EdgeCurve>> edges) {
  CPointer<CShape> shape(new CShape);
  // With this plane a curve's x and y become x and y in 3D, so the bounds test can use the numbers
  // as given.
  shape->Plane = SP_XY;
  for (const auto& curves : edges) {
    CPointer<CEdge> e(new CEdge);
    for (std::size_t i = 0; i < curves.size(); ++i) e->SetCurve(static_cast<std::uint32_t>(i), curves[i]);
    shape->Edges.push_back(e);
  }
  return shape;
}

// A group with `shapes` unit squares and one instance per entry of `shows`
// (the index of the shape it shows).
CPointer<CGroupShape> MakeGroup(std::size_t shapes, std::initializer_list<std::size_t> shows) {
  CPointer<CGroupShape> group(new CGroupShape);
  // One curve with its control point at (0, 0) and its anchor at (1, 1) is enough for a bound of
  // one unit each way. The shapes must be in place before the next loop looks them up by index.
  for (std::size_t i = 0; i < shapes; ++i) group->Shapes.push_back(MakeShape({{Curve(0, 0, 1, 1)}}));
  for (std::size_t s : shows) {
    CPointer<CShapeInstance> instance(new CShapeInstance);
    instance->SetShape(group->GetShapeAt(s));
    group->AddInstance(instance.Get());
  }
  return group;
}

// The bytes a record holds after those of a default object of its class.
template <class T>
B OwnBytes(const T& object, std::size_t defaultOwn) {
  // The class's own part is found by length alone: it begins defaultOwn bytes before the end of a
  // default record. This holds only while the parts before it are equally long in both records, so
  // the object must not be given a name.
  const B all = RecordOf(object);
  const B base = RecordOf(T());
  B own;
  for (std::size_t i = base.v.size() - defaultOwn; i < all.v.size(); ++i) own.U8(all.v[i]);
  return own;
}

}  // namespace

TEST(GroupShapeRecords, SaveLoadAndBinding) {
  Creators();
  // Instances 0 and 2 show shape 1 and instance 1 shows shape 0, so a load that bound them simply
  // in list order would be caught.
  CPointer<CGroupShape> group = MakeGroup(2, {1, 0, 1});
  group->GroupID = 9;
  group->Layer = 4;
  group->ShowContour = true;
  group->Instances[0]->Depth = -3;
  group->Instances[0]->ClipDepth = 5;
  group->Shapes.emplace_back();  // an empty entry saves as the null id

  B own;
  // GroupID and Layer come first, then each list as a count and 8-byte ids, then the contour flag.
  // The empty entry counts as one of the three shapes.
  own.I32(9).I32(4).U32(3).U64(group->Shapes[0]->GetNorqID()).U64(group->Shapes[1]->GetNorqID()).U64(0);
  own.U32(3);
  for (const auto& i : group->Instances) own.U64(i->GetNorqID());
  own.U8(1);
  // A default group's own part is 17 bytes: two numbers and two list counts of 4 bytes each, and
  // the flag. The 16 bytes of an instance, used below, are the shape id, Depth and ClipDepth.
  EXPECT_EQ(OwnBytes(*group, 17).v, own.v);
  // Three shape entries, the empty one included, and three instances, at 8 bytes each.
  EXPECT_EQ(group->GetDiskSize(), CGroupShape().GetDiskSize() + 6 * 8);
  B instanceOwn;
  instanceOwn.U64(group->Shapes[1]->GetNorqID()).I32(-3).I32(5);
  EXPECT_EQ(OwnBytes(*group->Instances[0], 16).v, instanceOwn.v);

  CStream s;
  auto* back = RoundTrip<CGroupShape>(s, group.Get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GroupID, 9);
  EXPECT_EQ(back->RtLayer, 4) << "the run-time layer starts at the stored one";
  EXPECT_TRUE(back->ShowContour);
  ASSERT_EQ(back->Shapes.size(), 3u);
  EXPECT_FALSE(back->Shapes[2]);
  ASSERT_EQ(back->Instances.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back->Instances[i]->GetParent(), back);
  EXPECT_EQ(back->Instances[0]->GetShape(), back->Shapes[1].Get());
  EXPECT_EQ(back->Instances[1]->GetShape(), back->Shapes[0].Get());
  EXPECT_EQ(back->Instances[0]->Depth, -3);
  EXPECT_EQ(back->Instances[0]->ClipDepth, 5);

}

// Older files: a group of class version 1.04 with two shapes and two
// instances of class version 1.00 that name their shapes by index.
TEST(GroupShapeRecords, OlderInstancesBindByIndex) {
  Creators();
  B group = stream_bytes::OlderNodeParts(u"G", 1);
  // GroupID 1 and Layer 0, then shapes 10 and 11, instances 20 and 21, and the contour flag. These
  // ids must match those given to the records built below.
  group.U32(1).U32(4).I32(1).I32(0).U32(2).U64(10).U64(11).U32(2).U64(20).U64(21).U8(1);
  auto shape = [](std::uint64_t id) {
    B rec = stream_bytes::OlderBaseAndTelra(id, u"S");
    rec.U32(CShape::Rtti().MajorVersion).U32(CShape::Rtti().MinorVersion);
    // Three zero counts for fill styles, line styles and edges, then the fixed fields. An empty
    // shape is enough, since the test only asks which shape an instance shows.
    rec.U32(0).U32(0).U32(0).F32(32768).F32(1).I32(SP_XY).F32(1).F32(1);
    return rec;
  };
  auto instance = [](std::uint64_t id, std::uint32_t index) {
    B rec = stream_bytes::OlderSpatialParts(u"I", id);
    rec.U32(1).U32(0).U32(index).I32(0).I32(0);
    return rec;
  };
  CStream s;
  Result answer = QV_OK;
  // Instance 20 names shape index 1 and instance 21 index 5, while the group has two shapes. An
  // index means nothing without the group's list, so the binding needs both the group and its
  // instances.
  auto* loaded = LoadBytes<CGroupShape>(s, stream_bytes::OlderStream({{"CGroupShape", group},
                                                                     {"CShape", shape(10)},
                                                                     {"CShape", shape(11)},
                                                                     {"CShapeInstance", instance(20, 1)},
                                                                     {"CShapeInstance", instance(21, 5)}}),
                                        &answer);
  ASSERT_NE(loaded, nullptr) << std::hex << answer;
  ASSERT_EQ(loaded->Shapes.size(), 2u);
  ASSERT_EQ(loaded->Instances.size(), 2u);
  ASSERT_TRUE(loaded->Shapes[1] && loaded->Instances[0] && loaded->Instances[1]);
  EXPECT_EQ(loaded->Instances[0]->GetShape(), loaded->Shapes[1].Get());
  EXPECT_EQ(loaded->Instances[1]->GetShape(), nullptr) << "an index past the list gives no shape";
  EXPECT_EQ(loaded->Instances[1]->GetParent(), loaded);
  EXPECT_TRUE(loaded->ShowContour);
}

TEST(GroupShapeRecords, OlderVersions) {
  Creators();
  // Class versions 1.00 to 1.04 of the group: what follows the two lists.
  const struct {
    // The tails differ in what stands before the contour flag: 1.01 has one more byte, 1.02 a
    // number and a byte, 1.03 a count of 2 with two numbers and a byte, and 1.04 nothing. The 1.02
    // row ends in 1 and then 0 and expects false, so the last byte is the flag. Version 1.00 has
    // no flag and loads as false.
    std::uint32_t minor;
    B tail;
    bool contour;
  } cases[] = {
      {0, B(), false},
      {1, B().U8(1).U8(1), true},
      {2, B().U32(0xFFFFFFFF).U8(1).U8(0), false},
      {3, B().U32(2).U32(7).U32(8).U8(1).U8(1), true},
      {4, B().U8(0), false},
  };
  for (const auto& c : cases) {
    B rec = stream_bytes::OlderNodeParts(u"G");
    rec.U32(1).U32(c.minor).I32(6).I32(2).U32(0).U32(0).Append(c.tail);
    CStream s;
    Result answer = QV_OK;
    auto* group = LoadOlder<CGroupShape>(s, "CGroupShape", rec, &answer);
    ASSERT_NE(group, nullptr) << c.minor << " " << std::hex << answer;
    EXPECT_EQ(group->GroupID, 6);
    EXPECT_EQ(group->RtLayer, 2);
    EXPECT_EQ(group->ShowContour, c.contour) << c.minor;
  }
  // A group whose lists end early fails.
  B cut = stream_bytes::OlderNodeParts(u"G");
  // Three shapes are announced but one id follows, so the read runs out inside the first list.
  cut.U32(1).U32(5).I32(6).I32(2).U32(3).U64(1);
  CStream s;
  Result answer = QV_OK;
  EXPECT_EQ(LoadOlder<CGroupShape>(s, "CGroupShape", cut, &answer), nullptr);
  EXPECT_TRUE(Failed(answer));

  // Instances of class version 1.00 store a shape index, later ones a
  // reference.
  for (std::uint32_t minor : {0u, 1u}) {
    B rec = stream_bytes::OlderSpatialParts(u"I");
    rec.U32(1).U32(minor);
    if (minor == 0)
      rec.U32(3);
    else
      rec.U64(0);
    // Depth and ClipDepth come after the index or id, so reading 7 and 8 back shows that the right
    // width, 4 or 8 bytes, was taken before them.
    rec.I32(7).I32(8);
    CStream is;
    auto* instance = LoadOlder<CShapeInstance>(is, "CShapeInstance", rec, &answer);
    ASSERT_NE(instance, nullptr) << minor << " " << std::hex << answer;
    // The index is kept for a group to resolve. This instance has no group, so GetShape answers
    // null even for index 3.
    EXPECT_EQ(instance->LegacyShapeIndex, minor == 0 ? 3u : 0u);
    EXPECT_EQ(instance->Depth, 7);
    EXPECT_EQ(instance->ClipDepth, 8);
    EXPECT_EQ(instance->GetShape(), nullptr);
  }
}

// SyncEdgesFromShape gives the instance its own copies of the shape's edges, made from the stored
// curves, and EvaluateData does the same. The steps build on each other: each starts from the
// copies the one before it left.
TEST(ShapeInstances, EdgesFollowTheStoredPaths) {
  CPointer<CShape> shape = MakeShape({{Curve(1, 1, 2, 2)}, {Curve(3, 3, 4, 4), Curve(5, 5, 6, 6)}});
  CPointer<CShapeInstance> instance(new CShapeInstance);
  ASSERT_EQ(instance->SyncEdgesFromShape(), QV_OK);
  EXPECT_TRUE(instance->GetEdges().empty()) << "no shape: nothing changes";

  instance->SetShape(shape.Get());
  // SetRtCurve has no run-time path to write to until the edge has been refreshed.
  shape->Edges[1]->Refresh();
  shape->Edges[1]->SetRtCurve(0, Curve(9, 9, 9, 9));  // run-time paths are not copied
  ASSERT_EQ(instance->EvaluateData(0), QV_OK);
  ASSERT_EQ(instance->GetEdges().size(), 2u);
  EXPECT_NE(instance->GetEdges()[0].Get(), shape->Edges[0].Get()) << "private copies";
  EXPECT_EQ(instance->GetEdges()[1]->GetCurveCount(), 2u);
  // The stored anchor of the first curve is (4, 4); taking over the run-time path would give (9,
  // 9).
  EXPECT_EQ(instance->GetEdges()[1]->GetRtCurves()[0].AnchorPoint, (Point2{4, 4}));

  // A control of the instance may bend its copy; the next evaluation takes
  // the shape's path again. Surplus copies go, an empty shape entry leaves
  // the copy at its place as it is.
  instance->GetEdges()[0]->SetRtCurve(0, Curve(7, 7, 7, 7));
  // Remembers the address of copy 1, to show that the next pass leaves the same object there, bent
  // curve included.
  CEdge* kept = instance->GetEdges()[1].Get();
  kept->SetRtCurve(0, Curve(8, 8, 8, 8));
  shape->Edges[1].Reset();
  // Entry 0 still has its edge in the shape, so its copy goes back from (7, 7) to the stored (2,
  // 2). Entry 1 is empty now, so its copy keeps (8, 8).
  ASSERT_EQ(instance->EvaluateData(0), QV_OK);
  EXPECT_EQ(instance->GetEdges()[0]->GetRtCurves()[0].AnchorPoint, (Point2{2, 2}));
  EXPECT_EQ(instance->GetEdges()[1].Get(), kept);
  EXPECT_EQ(kept->GetRtCurves()[0].AnchorPoint, (Point2{8, 8}));
  // Shortening the list, unlike emptying an entry, makes the copy at that place go.
  shape->Edges.pop_back();
  ASSERT_EQ(instance->SyncEdgesFromShape(), QV_OK);
  EXPECT_EQ(instance->GetEdges().size(), 1u);

  // The shape is not held: the instance lets go of it when it dies.
  shape.Reset();
  EXPECT_EQ(instance->GetShape(), nullptr);
  EXPECT_EQ(instance->EvaluateData(0), QV_OK);
  EXPECT_EQ(instance->GetEdges().size(), 1u);
}

TEST(GroupShapes, SetShapeAtRepointsInstances) {
  CPointer<CGroupShape> group = MakeGroup(2, {0, 0, 0});
  // Holds the old shape through the swap so that its reference count can be read afterwards. A
  // count of 1 means that the group has let go and that the instances do not count as holders.
  CPointer<CShape> old(group->GetShapeAt(0));
  CPointer<CShape> fresh = MakeShape({});
  // Index 2 is one past the two shapes; setting there is refused, not taken as an append.
  EXPECT_EQ(group->SetShapeAt(2, fresh.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(group->SetShapeAt(0, nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(group->GetShapeAt(5), nullptr);
  ASSERT_EQ(group->SetShapeAt(0, fresh.Get()), QV_OK);
  EXPECT_EQ(group->GetShapeAt(0), fresh.Get());
  for (const auto& i : group->Instances) {
    EXPECT_EQ(i->GetShape(), fresh.Get());
    EXPECT_TRUE(i->IsModified());
  }
  EXPECT_EQ(old->GetRefCount(), 1) << "alive while held elsewhere";

  // The run-time layer restarts at the stored one with each data pass.
  group->Layer = 3;
  // Set apart from Layer so that the reset shows: the pass must bring 8 back to 3.
  group->RtLayer = 8;
  DataUpdateSet set;
  ASSERT_EQ(group->GatherDataUpdate(set, 0, true, false, false), QV_OK);
  EXPECT_EQ(group->RtLayer, 3);
  EXPECT_TRUE(set.count(group->Instances[0].Get()));
}

TEST(GroupShapes, Bounds) {
  // Shape 0 spans (0,0)..(1,1) in XY; instance 0 is moved by (10, 0, 0),
  // instance 1 by (0, 20, 0) and hidden, instance 2 inactive, instance 3
  // shows nothing.
  CPointer<CGroupShape> group = MakeGroup(1, {0, 0, 0});
  // Row 3 of the matrix holds the translation, so instance 0 covers x from 10 to 11 and instance 1
  // covers y from 20 to 21.
  group->Instances[0]->WorldMatrix.m[3][0] = 10.0f;
  group->Instances[1]->WorldMatrix.m[3][1] = 20.0f;
  group->Instances[1]->IsHide = true;
  group->Instances[2]->SetActive(false);
  group->AddInstance(CPointer<CShapeInstance>(new CShapeInstance).Get());

  // The hidden instance counts here and gives Max.y 21, while Max.x 11 comes from instance 0. The
  // call also updates the instances' own bounds.
  ASSERT_EQ(group->UpdateWorldBound(), QV_OK);
  EXPECT_EQ(group->WorldBound.Min.x, 0.0f);
  EXPECT_EQ(group->WorldBound.Max.x, 11.0f);
  EXPECT_EQ(group->WorldBound.Max.y, 21.0f);
  EXPECT_EQ(group->Instances[0]->WorldBound.Min.x, 10.0f);

  CBound visible;
  ASSERT_EQ(group->ComputeBound(visible, true), QV_OK);
  EXPECT_EQ(visible.Max.y, 1.0f) << "the hidden instance is left out";
  CBound all, inSpace;
  ASSERT_EQ(group->ComputeBound(all, false), QV_OK);
  ASSERT_EQ(group->ComputeBoundInSpace(CMatrix4<float>::Identity(), inSpace), QV_OK);
  EXPECT_EQ(all.Max.y, 21.0f);
  EXPECT_EQ(inSpace.Max.y, all.Max.y);
  EXPECT_EQ(inSpace.Min.x, all.Min.x);
  CMatrix4<float> shifted;
  shifted.m[3][0] = 10.0f;
  // The bound is taken into the given space by the inverse of its matrix: a space moved by +10
  // sees the left edge at 0 - 10 = -10.
  ASSERT_EQ(group->ComputeBoundInSpace(shifted, inSpace), QV_OK);
  EXPECT_EQ(inSpace.Min.x, -10.0f);
  CMatrix4<float> flat;
  // A zero scale on z flattens the matrix, so it cannot be inverted. The radius of 5 set below is
  // a marker that shows whether the output was written.
  flat.m[2][2] = 0.0f;
  CBound untouched;
  untouched.Radius = 5.0f;
  EXPECT_EQ(group->ComputeBoundInSpace(flat, untouched), QV_NOTHING) << "no inverse";
  EXPECT_EQ(untouched.Radius, 5.0f);

  // A child node counts in the world bound and in ComputeBound, not in space.
  CPointer<CShapeInstance> alone(new CShapeInstance);
  CPointer<CGroupShape> empty(new CGroupShape);
  CBound none;
  none.Radius = 2.0f;
  ASSERT_EQ(empty->ComputeBound(none, false), QV_OK);
  EXPECT_EQ(none.Radius, 2.0f) << "nothing contributes: the output stays";
  ASSERT_EQ(empty->UpdateWorldBound(), QV_OK);
  EXPECT_EQ(empty->WorldBound.Radius, 0.0f);
}

TEST(GroupShapes, CopiesClonesAndMembers) {
  Creators();
  CPointer<CGroupShape> group = MakeGroup(1, {0, 0});
  group->GroupID = 2;
  group->Layer = 5;
  group->ShowContour = true;

  // The target starts with a shape and an instance of its own, which CopyTo must hand over in
  // displaced.
  CPointer<CGroupShape> target = MakeGroup(1, {0});
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(group->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(displaced.size(), 2u) << "the target's shape and instance";
  EXPECT_EQ(target->Shapes[0], group->Shapes[0]) << "shared";
  EXPECT_EQ(target->Instances[1]->GetParent(), target.Get());
  EXPECT_EQ(target->GroupID, 2);
  EXPECT_TRUE(target->ShowContour);
  EXPECT_FALSE(target->IsModified());
  CPointer<CShape> other(new CShape);
  EXPECT_EQ(group->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CShapeInstance> instance(new CShapeInstance);
  EXPECT_EQ(group->Instances[0]->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  ASSERT_EQ(group->Instances[0]->CopyTo(instance.Get(), displaced), QV_OK);
  EXPECT_EQ(instance->GetShape(), group->Shapes[0].Get());

  CPointer<CBase> plain;
  ASSERT_EQ(group->Clone(plain), QV_OK);
  auto* copy = ObjectCast<CGroupShape>(plain.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Shapes.empty() && copy->Instances.empty());
  EXPECT_EQ(copy->Layer, 5);
  // Gives the source instance edge copies first, so that the empty list in its clone shows that
  // private edges are left behind while the shape reference is taken along.
  group->Instances[0]->SyncEdgesFromShape();
  // Clone puts a new object into plain, so copy, which points to the one held there before, must
  // not be used from here on.
  ASSERT_EQ(group->Instances[0]->Clone(plain), QV_OK);
  auto* instanceCopy = ObjectCast<CShapeInstance>(plain.Get());
  ASSERT_NE(instanceCopy, nullptr);
  EXPECT_EQ(instanceCopy->GetShape(), group->Shapes[0].Get());
  EXPECT_TRUE(instanceCopy->GetEdges().empty());

  // A cloned tree: the clone's instances show the clone's shapes once the
  // references are re-pointed.
  CloneMap map;
  CPointer<CBase> deep;
  // Makes new shapes and instances and records in map which new object stands for which old one.
  // The new instances go on showing the old group's shape until the remap below uses that map.
  ASSERT_EQ(group->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* tree = ObjectCast<CGroupShape>(deep.Get());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->Instances.size(), 2u);
  EXPECT_EQ(tree->Instances[0]->GetParent(), tree);
  EXPECT_EQ(tree->Instances[0]->GetShape(), group->Shapes[0].Get());
  ASSERT_EQ(CTelra::RemapReferencesInTree(tree, map), QV_OK);
  EXPECT_EQ(tree->Instances[0]->GetShape(), tree->Shapes[0].Get());
  EXPECT_NE(tree->Shapes[0], group->Shapes[0]);

  EXPECT_EQ(group->FindObject(ObjectFilter{}), group.Get());
  std::vector<CBase*> reached;
  group->CollectObjects(reached, ObjectFilter{});
  EXPECT_NE(std::find(reached.begin(), reached.end(), group->Instances[1].Get()), reached.end());
  EXPECT_EQ(group->RelinkByName(nullptr), QV_E_INVALID_ARG);
  EXPECT_TRUE(group->HasCustomData());

  MemberLines lines;
  group->DescribeMembers(lines);
  EXPECT_EQ(lines.Group("CGroupShape Member"), (std::vector<std::string>{"Group ID", "Layer", "RtLayer", "ShowContour"}));
  MemberLines instanceLines;
  group->Instances[0]->DescribeMembers(instanceLines);
  EXPECT_EQ(instanceLines.Group("CShapeInstance Member"), (std::vector<std::string>{"Depth", "ClipDepth"}))
      << "the shape is an object item";
}

TEST(GroupShapes, WorldUpdateSyncsInstanceEdges) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CGroupShape> group = MakeGroup(1, {0});
  ASSERT_EQ(root->AttachChild(group.Get()), QV_OK);
  // The test makes no sync call of its own: the edge copies can come only from the update carried
  // from the root down to the instance.
  ASSERT_EQ(root->UpdateWorld(600, 0, 0.0f, true, 0), QV_OK);
  ASSERT_EQ(group->Instances[0]->GetEdges().size(), 1u) << "the instance's data pass ran";
  EXPECT_EQ(group->Instances[0]->GetEdges()[0]->GetCurveCount(), 1u);
  // The square's bound has to travel up from the instance through the group to the root.
  EXPECT_GT(root->WorldBound.Radius, 0.0f);
}
