// The camera switcher and its control: the record and its older layouts
// (switch keys kept in the switcher become a control), finding the
// switcher's own camera after loading, the cameras scheduled with the
// data pass, dying cameras, and the control's camera at a time.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/CameraSwitcher.h"
#include "qv/scene/WorldUpdate.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

// A bare record is checked first, then a full stream round trip. SwitcherCamera is never assigned
// before saving, so its value after loading can only come from a search of the CameraNode subtree.
TEST(CameraSwitcher, RecordAndTheOwnCameraFoundAfterLoading) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  {
    ByteStream out;
    CCameraSwitcher fresh;
    ASSERT_EQ(fresh.Save(out, nullptr), QV_OK);
    // The tail is four zero 64-bit values and one zero 32-bit value, 8 + 4 + 3 * 8 = 36 bytes.
    // Comparing from the end keeps the check independent of the length of the base part.
    stream_bytes::B tail;
    tail.U64(0).I32(0).U64(0).U64(0).U64(0);
    ASSERT_GE(out.Data.size(), 36u);
    EXPECT_TRUE(std::equal(tail.v.begin(), tail.v.end(), out.Data.end() - 36));
    EXPECT_EQ(fresh.GetDiskSize(), out.Data.size());
  }
  ResetUniqueIDs(8000);
  CPointer<CNode> root(new CNode);
  auto* switcher = new CCameraSwitcher;
  ASSERT_EQ(root->AttachChild(new CNode), QV_OK);
  switcher->CameraNode.Reset(new CNode);
  auto* own = new CCamera;
  // A plain node goes in ahead of the camera, so a search that took child 0 without checking its
  // type would fail below.
  ASSERT_EQ(switcher->CameraNode->AttachChild(new CNode), QV_OK);
  ASSERT_EQ(switcher->CameraNode->AttachChild(own), QV_OK);
  auto* selected = new CCamera;
  ASSERT_EQ(root->AttachChild(selected), QV_OK);
  switcher->SelectedCamera = selected;
  switcher->Mode = CCameraSwitcher::CM_Switch;
  // The switcher is not attached under root, so this pointer holds it for the rest of the test.
  CPointer<CTelra> holder(switcher);
  CStream s;
  // The selected camera sits in root's tree while the switcher only refers to it. Both are roots
  // of one stream so that the reference can be linked again, and the order fixes the indices used
  // after loading: 0 for the node, 1 for the switcher.
  ASSERT_EQ(s.AddRootNode(root.Get()), QV_OK);
  ASSERT_EQ(s.AddRootNode(switcher), QV_OK);
  const Bytes first = scene_test::WriteStream(s);
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(8000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CCameraSwitcher>(loaded.GetRootNode(1));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Mode, CCameraSwitcher::CM_Switch);
  ASSERT_NE(back->CameraNode.Get(), nullptr);
  EXPECT_EQ(back->SwitcherCamera.Get(), back->CameraNode->GetChild(1)) << "the camera child, not the first child";
  EXPECT_EQ(back->SelectedCamera.Get(), ObjectCast<CNode>(loaded.GetRootNode(0))->GetChild(1));
}

// Each case builds an old record by hand. The three layouts differ in id width, time type and the
// number of trailing ids, but all must end in the same sorted key times.
TEST(CameraSwitcher, OlderSwitchKeysBecomeAControl) {
  RegisterCameraLightClasses();
  struct Case {
    std::uint32_t Version;
    std::vector<QVTime> Keys;
  };
  // Times are stored in milliseconds and become 6 units each, so 1000 gives 6000 and 2000 gives
  // 12000. The 0.4 in the float layouts must give 0, not 2, so the fraction is dropped before
  // scaling.
  for (const Case& c : {Case{100, {0, 6000, 12000}}, Case{102, {0, 6000, 12000}}, Case{104, {0, 6000, 12000}}}) {
    SCOPED_TRACE(c.Version);
    const bool wide = c.Version >= 103;
    // Ids take 8 bytes from version 103 on and 4 before that. A wrong width would shift every
    // field that follows.
    auto id = [&](stream_bytes::B& b) -> stream_bytes::B& { return wide ? b.U64(0) : b.U32(0); };
    stream_bytes::B r = stream_bytes::OlderBaseAndTelra(0, u"Switcher");
    // The version is written as a pair, so 102 becomes 1 and 2.
    r.U32(1).U32(c.Version - 100);
    r.U32(3);
    for (int i = 0; i < 3; ++i) id(r);
    r.U32(3);  // times in milliseconds, out of order
    if (c.Version < 104)
      r.Floats({2000.0f, 0.4f, 1000.0f});
    else
      r.I32(2000).I32(0).I32(1000);
    id(r);       // the old layout's own camera
    r.I32(1);    // Mode
    // Later versions append ids after Mode: version 100 has none, while 102 and 104 have three.
    if (c.Version > 100) id(r);
    if (c.Version > 101) id(id(r));
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CCameraSwitcher", r)), QV_OK);
    auto* switcher = ObjectCast<CCameraSwitcher>(s.GetRootNode(0));
    ASSERT_NE(switcher, nullptr);
    // Mode follows the key arrays and an id, so it reads correctly only if the widths and counts
    // before it were right.
    EXPECT_EQ(switcher->Mode, CCameraSwitcher::CM_Switch) << "the whole record was read";
    EXPECT_EQ(switcher->LegacyControl.Get(), nullptr);
    auto* control = ObjectCast<CCameraSwitcherControl>(switcher->GetControl());
    ASSERT_NE(control, nullptr);
    std::vector<QVTime> times;
    for (const auto& k : control->Keys) times.push_back(k.Time);
    EXPECT_EQ(times, c.Keys);
  }
}

// The own and follow cameras are scheduled only in browse mode, and only when one of them is the
// selected camera. Having both assigned to the switcher is not enough, as the last case shows.
TEST(CameraSwitcher, DataPassSchedulesTheViewedOwnOrFollowCamera) {
  struct Case {
    std::int32_t Mode;
    bool SelectOwn, SelectFollow;
    int Scheduled;  // 0 none, 1 own, 2 follow
  };
  for (const Case& c : {Case{CCameraSwitcher::CM_Switch, true, false, 0}, Case{CCameraSwitcher::CM_Browse, true, false, 1},
                        Case{CCameraSwitcher::CM_Browse, false, true, 2}, Case{CCameraSwitcher::CM_Browse, false, false, 0}}) {
    CPointer<CCamera> own(new CCamera), follow(new CCamera);
    CPointer<CCameraSwitcher> switcher(new CCameraSwitcher);
    switcher->Mode = c.Mode;
    switcher->SwitcherCamera = own.Get();
    switcher->FollowCamera = follow.Get();
    if (c.SelectOwn) switcher->SelectedCamera = own.Get();
    if (c.SelectFollow) switcher->SelectedCamera = follow.Get();
    DataUpdateSet set;
    // A fresh set for each case means that a count can come only from this call.
    ASSERT_EQ(switcher->GatherDataUpdate(set, 0, true, false, false), QV_OK);
    EXPECT_EQ(set.count(own.Get()), c.Scheduled == 1 ? 1u : 0u) << c.Mode;
    EXPECT_EQ(set.count(follow.Get()), c.Scheduled == 2 ? 1u : 0u) << c.Mode;
  }
}

// The switcher's camera pointers do not keep their cameras alive. When a camera dies they must
// clear, or for the picture view fall back to the switcher's own camera.
TEST(CameraSwitcher, DyingCamerasLeaveNoDanglingPointer) {
  CPointer<CCamera> own(new CCamera);
  CPointer<CCameraSwitcher> switcher(new CCameraSwitcher);
  switcher->SwitcherCamera = own.Get();
  {
    // These two pointers are the only owners, so both cameras die at the closing brace while the
    // switcher still refers to them.
    CPointer<CCamera> pip(new CCamera), selected(new CCamera);
    switcher->SetPipviewCamera(pip.Get());
    switcher->SelectedCamera = selected.Get();
  }
  EXPECT_EQ(switcher->GetPipviewCamera(), own.Get()) << "the switcher's own camera takes the view";
  EXPECT_EQ(switcher->SelectedCamera.Get(), nullptr);
  // With the own camera gone too there is nothing left to fall back to, so the view becomes null.
  own.Reset();
  EXPECT_EQ(switcher->GetPipviewCamera(), nullptr);
  EXPECT_EQ(switcher->SwitcherCamera.Get(), nullptr);
  // Re-pointing after a clone: a camera the map lacks becomes none.
  CPointer<CCamera> a(new CCamera), b(new CCamera), a2(new CCamera);
  switcher->SelectedCamera = a.Get();
  switcher->FollowCamera = b.Get();
  CloneMap map;
  // Only b is mapped. Since a is still alive, its pointer becoming null below is the work of the
  // remap and not of a dying camera.
  map[b.Get()] = a2.Get();
  ASSERT_EQ(switcher->RemapReferences(map), QV_OK);
  EXPECT_EQ(switcher->SelectedCamera.Get(), nullptr);
  EXPECT_EQ(switcher->FollowCamera.Get(), a2.Get());
}

TEST(CameraSwitcherControl, TheCameraOfTheKeyAtOrBeforeTheTime) {
  CPointer<CCamera> a(new CCamera), b(new CCamera);
  CPointer<CCameraSwitcher> switcher(new CCameraSwitcher);
  auto* control = new CCameraSwitcherControl;
  ASSERT_EQ(switcher->AddControl(control), QV_OK);
  // With no keys the evaluation still succeeds and leaves no current camera.
  ASSERT_EQ(control->EvaluateData(0), QV_OK);
  EXPECT_EQ(control->CurrentCamera.Get(), nullptr);
  // The later key is set first, and time 0 is set twice. The second camera given for time 0
  // replaces the first, leaving a at 0 and b at 6000.
  ASSERT_EQ(control->SetKey(CCameraSwitcherControl::CCameraKey(6000, b.Get())), QV_OK);
  ASSERT_EQ(control->SetKey(CCameraSwitcherControl::CCameraKey(0, b.Get())), QV_OK);
  ASSERT_EQ(control->SetKey(CCameraSwitcherControl::CCameraKey(0, a.Get())), QV_OK);
  ASSERT_EQ(control->GetKeyCount(), 2u) << "a key at an existing time changes its camera";
  // Two keys have indices 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(control->SetKeyCamera(2, a.Get()), QV_E_RANGE);
  // A key's camera holds until the next key: 5999 still gives a, and 6000 switches to b. Before
  // the first key there is no camera, and after the last one its camera stays.
  for (const auto& [t, want] : {std::pair{-1, (CCamera*)nullptr}, std::pair{0, a.Get()}, std::pair{5999, a.Get()},
                                std::pair{6000, b.Get()}, std::pair{90000, b.Get()}}) {
    ASSERT_EQ(control->EvaluateData(t), QV_OK);
    EXPECT_EQ(control->CurrentCamera.Get(), want) << t;
  }
  // The last evaluation, at 90000, left b as the current camera. ApplyData must not hand it to the
  // switcher until the mode changes below.
  EXPECT_EQ(control->ApplyData(), QV_NOTHING) << "browsing without the updated-camera flag";
  EXPECT_EQ(switcher->UpdatedCamera.Get(), nullptr);
  switcher->Mode = CCameraSwitcher::CM_Switch;
  ASSERT_EQ(control->ApplyData(), QV_OK);
  EXPECT_EQ(switcher->UpdatedCamera.Get(), b.Get());
  ByteStream out, none;
  ASSERT_EQ(control->Save(out, nullptr), QV_OK);
  ASSERT_EQ(CCameraSwitcherControl().Save(none, nullptr), QV_OK);
  // Subtracting the size of a control without keys leaves just the key data, 28 bytes for each of
  // the two keys.
  EXPECT_EQ(out.Data.size() - none.Data.size(), 2u * 28u);
}

}  // namespace
}  // namespace QV
