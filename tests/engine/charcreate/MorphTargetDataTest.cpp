// The morph-target weight record: the lists the import adds per target,
// their layout, copies, older streams and member description.
#include <gtest/gtest.h>

#include "../character/ByteStream.h"
#include "qv/charcreate/MorphTargetData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/persistence/MemberLink.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;

std::size_t SavedSize(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data.size();
}

// Records the visitor calls as text.
struct Recorder : IMemberVisitor {
  std::string Log;
  void EnterGroup() override { Log += "{"; }
  void LeaveGroup() override { Log += "}"; }
  void BeginGroup(const WString& t) override { Log += "[" + std::string(t.begin(), t.end()) + "]"; }
  void MemberFloat(const WString& n, float* v, bool) override { Log += std::string(n.begin(), n.end()) + "=" + std::to_string(int(*v)) + ";"; }
};

TEST(MorphTargetData, ImportListsLayoutCopiesAndDescription) {
  CPointer<CMorpherControl> morpher(new CMorpherControl);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(morpher->AddMorphBase(new CMorphData), QV_OK);
  CMorphTargetData d;
  const std::size_t empty = SavedSize(d);
  ASSERT_EQ(d.AddTargetWeights(*morpher, {0, 0, 0}), QV_OK);
  ASSERT_EQ(d.AddTargetWeights(*morpher, {0, 0, 0}), QV_OK);
  EXPECT_EQ(d.AddTargetWeights(*morpher, {0, 0, 0, 0}), QV_E_INVALID_ARG);
  ASSERT_EQ(morpher->AddMorphBase(new CMorphData), QV_OK);
  EXPECT_EQ(d.AddTargetWeights(*morpher, {0, 0, 0, 0}), QV_E_INVALID_ARG);  // the first list has three
  EXPECT_EQ(SavedSize(d), empty + 2 * (4 + 12));  // 4 + 2 x (4 + 12) = 36 after the base part

  // Lists of different lengths load unchanged; the bytes repeat.
  d.WeightData = {{1, 2}, {3}, {}};
  ByteStream out;
  ASSERT_EQ(d.Save(out, nullptr), QV_OK);
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  CLoadContext link;
  CMorphTargetData back;
  ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(back.WeightData, d.WeightData);
  ByteStream again;
  ASSERT_EQ(back.Save(again, nullptr), QV_OK);
  // Past the class id, size and object id, the bytes repeat.
  EXPECT_EQ(qvtest::Bytes(again.Data.begin() + 20, again.Data.end()), qvtest::Bytes(out.Data.begin() + 20, out.Data.end()));

  // A count beyond the bytes left is refused before anything is made.
  B bad;
  bad.bytes(qvtest::Bytes(out.Data.begin() + 12, out.Data.end() - 4 * 4 - 12)).u32(0x40000000);
  ByteStream badIn(bad.d);
  CLoadContext badLink;
  CMorphTargetData refused;
  EXPECT_EQ(refused.Load(badIn, badLink, nullptr), QV_E_BAD_DATA);

  std::vector<CPointer<CBase>> displaced;
  CPointer<CMorphTargetData> copy(new CMorphTargetData);
  ASSERT_EQ(d.CopyTo(copy.Get(), displaced), QV_OK);
  EXPECT_EQ(copy->WeightData, d.WeightData);
  EXPECT_EQ(d.CopyTo(nullptr, displaced), QV_E_INVALID_ARG);

  Recorder r;
  CMorphTargetData none;
  none.DescribeMembers(r);
  EXPECT_EQ(r.Log.rfind("[CMorphTargetData Member]{[WeightData]}", 0), 0u) << r.Log;
  Recorder r2;
  d.WeightData = {{1, 2}};
  d.DescribeMembers(r2);
  EXPECT_EQ(r2.Log.rfind("[CMorphTargetData Member]{[WeightData]{[Target Morph 0]Weight=1;Weight=2;}}", 0), 0u) << r2.Log;
}

}  // namespace
}  // namespace QV
