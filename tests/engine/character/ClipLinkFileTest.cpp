// Clip links in whole files: a link whose object the file does not hold is
// dropped on load, the others keep their order; legacy streams hold the
// first layout (read and dropped) and the current one.
#include <gtest/gtest.h>

#include "../object/RecordTestSupport.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"

namespace QV {
namespace {

using qvtest::Bytes;

void EnsureClasses() {
  RegisterCharacterClasses();
  qvtest::EnsureCreators();
}

std::vector<CBase*> Objects(const CClipLinkData& r) {
  std::vector<CBase*> out;
  for (std::size_t i = 0; i < r.GetLinkCount(); ++i) out.push_back(r.GetLinkedObject(i));
  return out;
}
std::vector<std::int32_t> Types(const CClipLinkData& r) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < r.GetLinkCount(); ++i) out.push_back(r.GetLinkType(i));
  return out;
}

TEST(ClipLinkFile, AWholeFileKeepsTheLinksItHoldsInOrder) {
  EnsureClasses();
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData), outside(new CMotionAlignData);
  a->SetName(u"A");
  b->SetName(u"B");
  CPointer<CClipLinkData> link(new CClipLinkData);
  link->AddLink(b.Get(), LCT_CUSTOM_MORPH);
  link->AddLink(outside.Get(), LCT_CUSTOM_MORPH);
  link->AddLink(a.Get(), LCT_LINK);
  ASSERT_EQ(a->AddCustomData(link.Get()), QV_OK);
  const Bytes file = qvtest::WriteRoots({a.Get(), b.Get()});

  CStream s;
  ASSERT_EQ(qvtest::ReadStream(s, file), QV_OK);
  ASSERT_EQ(s.GetRootNodeCount(), 2u);
  CBase* la = s.GetRootNode(0);
  CBase* lb = s.GetRootNode(1);
  ASSERT_EQ(la->NameRef(), u"A");
  auto* loaded = ObjectCast<CClipLinkData>(la->GetCustomData());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Objects(*loaded), (std::vector<CBase*>{lb, la}));
  EXPECT_EQ(Types(*loaded), (std::vector<std::int32_t>{LCT_CUSTOM_MORPH, LCT_LINK}));
}

TEST(ClipLinkFile, LegacyStreamsReadBothOlderLayouts) {
  using qvtest::B;
  EnsureClasses();
  // Class version 1.0: ids and two lists of the first layout, dropped.
  const Bytes first = B().Append(qvtest::LegacyCustomData(5)).Ver(1, 0).U32(1).U64(9).U32(1).I32(3).U32(2).I32(4).I32(5).v;
  {
    CStream s;
    ASSERT_EQ(qvtest::ReadStream(s, qvtest::Stream301(qvtest::Item301("CClipLinkData", first, true))), QV_OK);
    auto* r = ObjectCast<CClipLinkData>(s.GetRootNode(0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetLinkCount(), 0u);
  }
  // Class version 1.1 in a legacy stream: the current lists, reach types raised.
  const Bytes target = B().Append(qvtest::LegacyCustomData(6)).Wide(u"QV_Hips").I32(0).I32(1).v;
  const Bytes second = B().Append(qvtest::LegacyCustomData(5)).Ver(1, 1).U32(1).U64(6).U32(1).I32(16).v;
  {
    CStream s;
    const Bytes items = B().Append(qvtest::Item301("CClipLinkData", second, true))
                            .Append(qvtest::Item301("CMotionAlignData", target, true)).v;
    const Result r = qvtest::ReadStream(s, qvtest::Stream301(items));
    ASSERT_EQ(r, QV_OK);
    auto* link = ObjectCast<CClipLinkData>(s.GetRootNode(0));
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->GetLinkCount(), 1u);
    EXPECT_EQ(link->GetLinkedObject(0), s.GetRootNode(1));
    EXPECT_EQ(link->GetLinkType(0), LCT_REACH_RHAND);
  }
  const Bytes newer = B().Append(qvtest::LegacyCustomData(5)).Ver(1, 3).U32(0).U32(0).v;
  CStream s;
  EXPECT_EQ(qvtest::ReadStream(s, qvtest::Stream301(qvtest::Item301("CClipLinkData", newer))), QV_E_TOO_NEW);
}

}  // namespace
}  // namespace QV
