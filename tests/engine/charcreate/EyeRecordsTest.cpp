// The eye material pair and the eye-shadow adjustor: their stored forms,
// references resolved through a stream and re-pointed through a clone's
// map, the adjustor's registration with its subject and what happens when
// either goes first.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "qv/charcreate/EyeRecords.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/charcreate/CharCreateClasses.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

using qvtest::Saved;

// Checks the two eye records on three levels: the exact bytes each one saves, the references they
// hold after a stream has loaded them, and the same references after a clone map is applied.
// RoundTrip supplies the loaded tree, whose lid node then serves both as the expected target of
// the loaded references and as the clone that the map points to. The last step detaches that lid,
// so the checks that need it alive have to come first.
struct Names : IMemberVisitor {
  std::vector<WString> Groups;
  void BeginGroup(const WString& title) override { Groups.push_back(title); }
};

// Saves the holder with its records through a stream and loads it back.
CPointer<CNode> RoundTrip(CNode& holder) {
  RegisterCharCreateClasses();
  CStream in;
  // A fatal gtest assertion cannot be used here because the function returns a value. The next
  // line therefore handles a stream without roots and returns null, which the caller asserts on.
  EXPECT_EQ(scene_test::ReadStream(in, scene_test::SaveRoot(&holder)), QV_OK);
  return CPointer<CNode>(ObjectCast<CNode>(in.GetRootNodeCount() ? in.GetRootNode(0) : nullptr));
}

TEST(EyeRecords, LayoutsAndDefaults) {
  const std::size_t head = Saved(CCustomData()).size();
  CEyeRelatedMaterialPairData pair;
  EXPECT_EQ(Saved(pair).size(), head + 16);
  CEyeShadowAdjustor adjustor;
  const Bytes bytes = Saved(adjustor);
  ASSERT_EQ(bytes.size(), head + 12);
  // The adjustor's 12 bytes are an 8-byte subject id followed by a 4-byte weight, so the weight is
  // read at offset 8.
  for (std::size_t i = head; i < head + 8; ++i) EXPECT_EQ(bytes[i], 0) << "a null subject id";
  float weight = 0;
  std::memcpy(&weight, bytes.data() + head + 8, 4);
  EXPECT_EQ(weight, 0.8f);
  EXPECT_FALSE(adjustor.HasCustomData());
  Result r = 0;
  adjustor.OnNodeChanged(r, nullptr, NODE_CHILD_ATTACHED);
  EXPECT_EQ(r, QV_NOTHING) << "the built-in handler does nothing";
}

TEST(EyeRecords, ReferencesThroughAStreamAndAClonesMap) {
  CPointer<CNode> holder(new CNode);
  holder->SetName(u"Eyes");
  CPointer<CNode> lid(new CNode);
  lid->SetName(u"Lid");
  holder->AttachChild(lid.Get());
  CPointer<CEyeRelatedMaterialPairData> pair(new CEyeRelatedMaterialPairData);
  pair->SecondMaterial = lid.Get();
  holder->AddCustomData(pair.Get());
  CPointer<CEyeShadowAdjustor> adjustor(new CEyeShadowAdjustor);
  adjustor->Subject = lid.Get();
  adjustor->LastActivatedWeight = 0.25f;
  holder->AddCustomData(adjustor.Get());
  EXPECT_EQ(adjustor->GetObservedNode(), nullptr) << "only a loaded adjustor registers";

  CPointer<CNode> loaded = RoundTrip(*holder);
  ASSERT_NE(loaded, nullptr);
  CEyeRelatedMaterialPairData* loadedPair = nullptr;
  CEyeShadowAdjustor* loadedAdjustor = nullptr;
  // The walk takes each record by its class, so the test does not depend on the order in which the
  // stream put them back in the list.
  for (CCustomData* d = loaded->GetCustomData(); d; d = d->GetNext()) {
    if (auto* p = ObjectCast<CEyeRelatedMaterialPairData>(d)) loadedPair = p;
    if (auto* a = ObjectCast<CEyeShadowAdjustor>(d)) loadedAdjustor = a;
  }
  ASSERT_NE(loadedPair, nullptr);
  ASSERT_NE(loadedAdjustor, nullptr);
  CNode* loadedLid = ObjectCast<CNode>(loaded->GetChild(0));
  EXPECT_EQ(loadedPair->FirstMaterial.Get(), nullptr);
  EXPECT_EQ(loadedPair->SecondMaterial.Get(), loadedLid);
  EXPECT_EQ(loadedAdjustor->Subject.Get(), loadedLid);
  EXPECT_EQ(loadedAdjustor->GetObservedNode(), loadedLid);
  EXPECT_EQ(loadedAdjustor->LastActivatedWeight, 0.25f);
  Names names;
  loadedPair->DescribeMembers(names);
  ASSERT_GE(names.Groups.size(), 2u);
  EXPECT_EQ(names.Groups[0], u"CEyeRelatedMaterialPairData Member");

  CNode outside;
  pair->FirstMaterial = &outside;
  CloneMap map{{lid.Get(), loadedLid}};
  ASSERT_EQ(pair->RemapReferences(map), QV_OK);
  EXPECT_EQ(pair->SecondMaterial.Get(), loadedLid);
  EXPECT_EQ(pair->FirstMaterial.Get(), &outside) << "objects outside the clone stay";
  ASSERT_EQ(adjustor->RemapReferences(map), QV_OK);
  // The subject already points to the loaded lid, and an empty map has no entry for it. The call
  // therefore reports that nothing was done, where the call before it returned QV_OK.
  EXPECT_EQ(adjustor->RemapReferences(CloneMap{}), QV_NOTHING);

  // The subject going first leaves the adjustor with nothing to unregister.
  loaded->DetachChild(loadedLid);
  EXPECT_EQ(loadedAdjustor->Subject.Get(), nullptr);
  EXPECT_EQ(loadedAdjustor->GetObservedNode(), nullptr);
}

}  // namespace
}  // namespace QV
