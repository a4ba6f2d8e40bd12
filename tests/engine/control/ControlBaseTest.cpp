// The control base: parent lists and binding rules, key-time collection,
// invalidation forwarding and the size of its record.
#include <gtest/gtest.h>

#include "qv/control/Control.h"
#include <cstring>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scene/Node.h"
#include "qvtest/StreamDigest.h"

using namespace QV;

namespace {

class KeyedControl : public CControl {
 public:
  QVTime GetLastKeyTime() const override { return 6000; }
};

std::uint64_t DiskSize(const CBase& object) {
  CStreamCounter counter;
  EXPECT_EQ(object.Save(counter, nullptr), QV_OK);
  return counter.Written();
}

TEST(ControlBase, ParentsAndBinding) {
  CPointer<KeyedControl> layer(new KeyedControl), sub(new KeyedControl);
  CPointer<CNode> body(new CNode), other(new CNode);
  ASSERT_EQ(sub->AddParentObject(layer.Get()), QV_OK);
  EXPECT_EQ(sub->AddParentObject(layer.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(sub->GetTopParentObject(), layer.Get());
  // A sub-control held by a parent is refused by an object's chain.
  EXPECT_EQ(body->AddControl(sub.Get()), QV_E_INVALID_ARG);

  ASSERT_EQ(layer->SetControlledObject(body.Get()), QV_OK);
  EXPECT_EQ(sub->SetControlledObject(other.Get()), QV_NOTHING);  // the parent disagrees
  EXPECT_EQ(sub->GetControlledObject(), nullptr);
  EXPECT_EQ(sub->SetControlledObject(body.Get()), QV_OK);
  EXPECT_EQ(sub->SetControlledObject(other.Get()), QV_E_BAD_DATA);  // bound elsewhere
  EXPECT_EQ(sub->SetControlledObject(nullptr), QV_NOTHING);  // the parent is still bound
  layer->SetControlledObject(nullptr);
  EXPECT_EQ(sub->SetControlledObject(nullptr), QV_OK);
  EXPECT_EQ(sub->RemoveParentObject(layer.Get()), QV_OK);
  EXPECT_EQ(sub->RemoveParentObject(layer.Get()), QV_E_BAD_DATA);
}

TEST(ControlBase, InvalidationFollowsValidRelateToBody) {
  CPointer<CNode> body(new CNode);
  CPointer<KeyedControl> c(new KeyedControl);
  ASSERT_EQ(body->AddControl(c.Get()), QV_OK);
  body->SetRtsUpToDate(true);
  body->SetDataUpToDate(true);
  const bool previous = c->SetValidRelateToBody(false);
  EXPECT_TRUE(previous);
  c->SetModified(true);
  EXPECT_TRUE(body->IsRtsUpToDate());
  c->SetValidRelateToBody(true);
  c->SetModified(true);
  EXPECT_FALSE(body->IsRtsUpToDate());
  EXPECT_FALSE(body->IsDataUpToDate());
  EXPECT_TRUE(c->IsChangedForClipLoop());
}

TEST(ControlBase, KeyTimesInAWindow) {
  KeyedControl c;
  c.Priority = 3.0f;
  std::vector<QVTime> times, ranges;
  std::vector<float> priorities;
  c.CollectKeyTimes(100, 50, times, priorities, ranges);   // starts inside the keys
  c.CollectKeyTimes(-100, 200, times, priorities, ranges);  // straddles 0
  c.CollectKeyTimes(7000, 10, times, priorities, ranges);   // after the last key
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], 100);
  EXPECT_EQ(times[1], 0);
  EXPECT_EQ(ranges[0], 1200);
  EXPECT_EQ(priorities[1], 3.0f);
}

TEST(ControlBase, RecordSizeGrowsByParents) {
  CPointer<KeyedControl> c(new KeyedControl), p1(new KeyedControl), p2(new KeyedControl);
  const std::uint64_t bare = DiskSize(*c);
  EXPECT_EQ(bare, 32u + 16u + 37u);  // base, world object, control
  c->AddParentObject(p1.Get());
  c->AddParentObject(p2.Get());
  EXPECT_EQ(DiskSize(*c), bare + 16u);
}

}  // namespace

namespace {

// Older control records: class 2.00 keeps Weight before Priority with four
// further bytes, 32-bit ids, and ends with Weight 1 and Priority 0 whatever
// the file held.
TEST(ControlBase, OlderRecordResetsWeightAndPriority) {
  RegisterCreatorLists();
  RegisterSceneClasses();
  RegisterClassCreator("CControl", &CreateObjectOf<KeyedControl>);
  std::vector<std::uint8_t> rec;
  const auto put = [&rec](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    rec.insert(rec.end(), b, b + n);
  };
  const auto u32 = [&](std::uint32_t v) { put(&v, 4); };
  const auto u64 = [&](std::uint64_t v) { put(&v, 8); };
  const auto f32 = [&](float v) { put(&v, 4); };
  u32(2), u32(2), u64(41), u32(1);
  const char16_t name = u'c';
  put(&name, 2);
  u32(2), u32(2), u64(0), u64(0), u64(0);    // world object 2.2
  u32(2), u32(0);                            // control 2.00
  u32(RT_WRAP), f32(0.25f), f32(9.0f), u32(0xDEADBEEF);  // Repeat, Weight, Priority, 4 bytes
  f32(2.0f);                                 // Frequency
  rec.push_back(0);                          // Active
  u32(0), u32(0);                            // controlled object, next control
  std::vector<std::uint8_t> s;
  const auto add = [&s](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    s.insert(s.end(), b, b + n);
  };
  const std::uint32_t header[] = {3, 1, 0, 0, 0};
  add("_QVNorq", 7);
  add(header, 8);
  add(header + 2, 12);  // thumbnail, object table, extend info: none
  std::vector<std::uint8_t> body;
  const auto narrow = [&body](const std::string& t) {
    const auto n = static_cast<std::uint32_t>(t.size());
    body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(&n), reinterpret_cast<const std::uint8_t*>(&n) + 4);
    body.insert(body.end(), t.begin(), t.end());
  };
  narrow("_Root");
  narrow("CControl");
  const auto size = static_cast<std::uint32_t>(rec.size());
  body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(&size), reinterpret_cast<const std::uint8_t*>(&size) + 4);
  body.insert(body.end(), rec.begin(), rec.end());
  const auto bodySize = static_cast<std::uint32_t>(body.size());
  add(&bodySize, 4);
  add(body.data(), body.size());

  CStream stream;
  CMemoryIoBuffer buffer;
  buffer.Attach(s.size(), s.data());
  stream.SetIoBuffer(&buffer);
  ASSERT_EQ(stream.ReadAll(0, kStreamAllSections), QV_OK);
  stream.SetIoBuffer(nullptr);
  auto* c = ObjectCast<CControl>(stream.GetRootNode(0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Repeat, RT_WRAP);
  EXPECT_EQ(c->Weight, 1.0f);
  EXPECT_EQ(c->Priority, 0.0f);
  EXPECT_EQ(c->Frequency, 2.0f);
  EXPECT_FALSE(c->Active);
}

}  // namespace

namespace {

// A file whose control chain leads back to its own head is refused instead
// of leaving a chain that no walk could finish.
TEST(ControlBase, ChainThatLoopsInAFileIsRefused) {
  RegisterCreatorLists();
  RegisterSceneClasses();
  RegisterClassCreator("CControl", &CreateObjectOf<KeyedControl>);
  CPointer<CNode> node(new CNode);
  CPointer<KeyedControl> a(new KeyedControl), b(new KeyedControl);
  ASSERT_EQ(node->AddControl(a.Get()), QV_OK);
  ASSERT_EQ(node->AddControl(b.Get()), QV_OK);
  CStream out;
  out.AddRootNode(node.Get());
  CMemoryIoBuffer written;
  out.SetIoBuffer(&written);
  ASSERT_EQ(out.WriteAll(kStreamAllSections), QV_OK);
  out.SetIoBuffer(nullptr);
  std::vector<std::uint8_t> bytes(written.GetData(), written.GetData() + written.GetWritten());
  const auto read = [](const std::vector<std::uint8_t>& b) {
    CStream in;
    CMemoryIoBuffer buffer;
    buffer.Attach(b.size(), b.data());
    in.SetIoBuffer(&buffer);
    const Result r = in.ReadAll(0, kStreamAllSections);
    in.SetIoBuffer(nullptr);
    return r;
  };
  ASSERT_EQ(read(bytes), QV_OK);

  // b's record: class id, size, then b's object id; its next-control field
  // follows the base, world-object and control fields.
  const std::uint64_t classId = rtti::CControl.ClassId, idB = b->GetNorqID(), idA = a->GetNorqID();
  std::size_t at = 0;
  for (std::size_t i = 0; i + 20 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], &classId, 8) == 0 && std::memcmp(&bytes[i + 12], &idB, 8) == 0) at = i;
  ASSERT_NE(at, 0u);
  const std::size_t next = at + 8 + 4 + 8 + 4 + 8 + 16 + 4 * 4 + 1 + 8;
  std::uint64_t was = 1;
  std::memcpy(&was, &bytes[next], 8);
  ASSERT_EQ(was, 0u);
  std::memcpy(&bytes[next], &idA, 8);
  ASSERT_TRUE(qvtest::RestampStreamDigest(bytes));

  EXPECT_EQ(read(bytes), QV_E_BAD_DATA);
}

}  // namespace
