// The object library: descriptors, compound blocks, variants, chunk streams and the class factory.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"
#include "qv/persistence/StreamCounter.h"

using namespace QV;

TEST(OpenTelra, DescriptorsAndDefaults) {
  EXPECT_EQ(CAttributeDesc::CreateAttribute(u"x", static_cast<ZT::EAttributeType>(99), ZT::AF_NONE), nullptr);
  auto pos = CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE);
  auto scale = CAttributeDesc::CreateAttribute(u"Scale", ZT::AT_SCALE, ZT::AF_DEFAULT);
  CCompoundData block(0, {pos, scale});
  ASSERT_EQ(block.GetAttributes().size(), 2u);
  EXPECT_EQ(block.FindAttribute(0)->Desc, pos);
  // The scale starts at 1 on each axis, the neutral factor, where zeros would collapse whatever it
  // is applied to.
  EXPECT_EQ(std::get<CVec3f>(block.FindAttribute(1)->Value), (CVec3f{1, 1, 1}));
}

TEST(OpenTelra, SaveDataSizeAndDeepCopy) {
  CCompoundData block(0, {CAttributeDesc::CreateAttribute(u"Name", ZT::AT_STRING, ZT::AF_STORABLE)});
  block.SetAttribute(0, WString(u"abc"));
  // Key 7 has no descriptor; setting it adds an attribute, which is why the target below ends with
  // two: 0 and 7.
  block.SetAttribute(7, true);
  CStreamCounter counter;
  ASSERT_EQ(block.SaveData(counter, nullptr), QV_OK);
  // The counter takes the place of a real stream, so the announced size is checked against what
  // SaveData actually writes.
  EXPECT_EQ(counter.Written(), block.GetDataDiskUsed());
  auto copy = std::static_pointer_cast<CCompoundData>(block.Clone());
  block.SetAttribute(7, false);
  EXPECT_TRUE(std::get<bool>(copy->FindAttribute(7)->Value));
  CCompoundData target(0, {});
  ASSERT_EQ(copy->CopyTo(target), QV_OK);
  EXPECT_EQ(target.GetAttributes().size(), 2u);
}

TEST(OpenTelra, ClassFactoryLookups) {
  auto& factory = CClassFactory::Instance();
  // The id string is the first name, a slash and the class name; the null creator makes Create
  // return null.
  factory.AddClassDesc(new CClassDesc(u"QVCurve", CR_TRANSFORM_CONTROL, u"CurveRTSControl", nullptr));
  const CClassDesc* d = factory.GetClassDescByIDString(u"QVCurve/CurveRTSControl");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(factory.GetClassDescByID(d->GetId()), d);
  EXPECT_EQ(factory.GetClassDescByName(u"CurveRTSControl"), d);
  EXPECT_EQ(d->Create(), nullptr);
  EXPECT_EQ(factory.GetDefaultClass(CR_TRANSFORM_CONTROL), d);
  EXPECT_EQ(factory.GetDefaultClass(CR_OTHER), nullptr);
  // The factory is one shared instance, so the class is taken out again; the second removal finds
  // nothing and says so.
  EXPECT_TRUE(factory.DelClassDesc(u"CurveRTSControl"));
  EXPECT_FALSE(factory.DelClassDesc(u"CurveRTSControl"));
}


TEST(OpenTelra, VariantsAndStatuses) {
  bool ok = true;
  const ZT::RVariant empty;
  EXPECT_EQ(empty.ToFloat(&ok), 0.0f);
  EXPECT_FALSE(ok);
  const ZT::RVariant f(2.75f), i(std::int32_t{-3});
  // Conversion cuts toward zero, 2.75 to 2, and a lost fraction still counts as success.
  EXPECT_EQ(f.ToInt32(&ok), 2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(i.ToFloat(), -3.0f);
  // 1e30 is far above the int32 limit of about 2.1e9, and a plain C++ cast of it, or of NaN, would
  // be undefined.
  EXPECT_EQ(ZT::RVariant(1e30f).ToInt32(), 0);  // out of range
  EXPECT_EQ(ZT::RVariant(NAN).ToInt32(), 0);
  const ZT::RStatus s = ZT::RStatus::Fail();
  EXPECT_EQ(s.Code, 1);
  EXPECT_EQ(s.Reserved, -1);
  EXPECT_FALSE(s.Succeeded);
  EXPECT_EQ(ZT::RStatus::Unsupported().Code, 7);
}

TEST(OpenTelra, NestedChunksVariantsAndUnknownChunks) {
  QVSave save;
  save.Init();
  ASSERT_TRUE(save.BeginChunk(u"Outer").Succeeded);
  ASSERT_TRUE(save.BeginChunk(u"Inner").Succeeded);
  save.Write(ZT::RVariant(1.5f));
  save.Write(ZT::RVariant(std::int32_t{9}));
  save.Write(ZT::RVariant());
  ASSERT_TRUE(save.EndChunk().Succeeded);
  // Written after Inner closed, so this word belongs to Outer alone and follows the inner chunk's
  // bytes directly.
  save.Write(std::uint32_t{77});
  ASSERT_TRUE(save.EndChunk().Succeeded);
  EXPECT_FALSE(save.EndChunk().Succeeded);  // none open
  save.BeginChunk(u"After");
  save.Write(std::int32_t{-5});
  save.EndChunk();
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);

  QVLoad load(bytes);
  bool is = false;
  // Without a name BeginChunk enters whichever chunk comes next; IsChunk afterwards checks its
  // name.
  ASSERT_TRUE(load.BeginChunk().Succeeded);
  load.IsChunk(u"Outer", is);
  EXPECT_TRUE(is);
  ASSERT_TRUE(load.BeginChunk(u"Inner").Succeeded);
  ZT::RVariant a, b, c;
  ASSERT_TRUE(load.Read(a).Succeeded && load.Read(b).Succeeded && load.Read(c).Succeeded);
  EXPECT_EQ(a, ZT::RVariant(1.5f));
  EXPECT_EQ(b, ZT::RVariant(std::int32_t{9}));
  EXPECT_EQ(c.GetKind(), ZT::RVariant::VK_EMPTY);
  std::uint32_t u = 0;
  // The 77 follows in the stream, but reads stop at the end of the open chunk and cannot run into
  // the parent's data.
  EXPECT_FALSE(load.Read(u).Succeeded);  // the inner chunk ends here
  load.EndChunk();
  load.EndChunk();  // leaves the outer chunk, its u32 unread
  ASSERT_TRUE(load.BeginChunk(u"After").Succeeded);
  std::int32_t v = 0;
  ASSERT_TRUE(load.Read(v).Succeeded);
  EXPECT_EQ(v, -5);
  load.EndChunk();
  EXPECT_EQ(load.BytesLeft(), 0u);
  EXPECT_FALSE(load.BeginChunk().Succeeded);
  // A damaged variant kind is refused without moving on.
  QVSave bad;
  bad.Init();
  const std::uint32_t junk = 0x09;
  bad.Write(junk);
  bad.GetRawData(bytes);
  QVLoad damaged(bytes);
  EXPECT_FALSE(damaged.Read(a).Succeeded);
  EXPECT_EQ(damaged.BytesLeft(), 4u);
}

TEST(OpenTelra, ChannelValuesAndTheSinkBlock) {
  CCompoundData block(0, {CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_STORABLE),
                          CAttributeDesc::CreateAttribute(u"EulerOrder", ZT::AT_INT, ZT::AF_STORABLE)});
  ZT::RStatus s;
  EXPECT_EQ(block.GetValue(u"EulerOrder", 0, &s).ToInt32(), 0);
  EXPECT_TRUE(s.Succeeded);
  block.GetValue(u"Missing", 0, &s);
  EXPECT_FALSE(s.Succeeded);
  ASSERT_TRUE(block.SetValue(u"Position/PositionY", 0, ZT::RVariant(4.0f)).Succeeded);
  ASSERT_TRUE(block.SetValue(u"EulerOrder", 0, ZT::RVariant(std::int32_t{3})).Succeeded);
  // The part after the slash has to be one of the attribute's components: neither PositionW nor
  // the attribute's own name is accepted.
  EXPECT_FALSE(block.SetValue(u"Position/PositionW", 0, ZT::RVariant(1.0f)).Succeeded);
  EXPECT_FALSE(block.SetValue(u"Position/Position", 0, ZT::RVariant(1.0f)).Succeeded);
  // The value set at time 0 also answers at 100, as this attribute has no curve and holds one
  // value for both times.
  EXPECT_EQ(block.GetChannelValue(u"Position/PositionY", 100, &s).ToFloat(), 4.0f);
  EXPECT_TRUE(s.Succeeded);
  EXPECT_EQ(block.GetValue(u"EulerOrder", 0, nullptr).ToInt32(), 3);
  EXPECT_EQ(block.GetControl(u"Position/PositionY"), nullptr);  // not keyable: no curve

  // The sink reads a stored block to its end and keeps nothing.
  CMemoryIoBuffer out;
  out.Allocate(1 << 12);
  CStream w;
  w.SetVersion(306);
  w.SetIoBuffer(&out);
  ASSERT_EQ(block.SaveData(w, nullptr), QV_OK);
  // A marker right behind the block: reading it back as 0xABCD shows that the sink consumed the
  // block's bytes exactly, not one too few or too many.
  WriteValue(w, std::uint32_t{0xABCD});
  w.SetIoBuffer(nullptr);
  CMemoryIoBuffer in;
  in.Attach(out.GetWritten(), out.GetData());
  CStream r;
  r.SetVersion(306);
  r.SetIoBuffer(&in);
  // The context is reference counted: AddRef holds it during the load and the Release at the end
  // gives it up.
  auto* link = new CLoadContext;
  link->AddRef();
  // Built from null in place of a key and descriptor list, the block becomes a sink: LoadData
  // succeeds but no attributes stay.
  CCompoundData sink(nullptr);
  ASSERT_EQ(sink.LoadData(r, *link, nullptr), QV_OK);
  EXPECT_TRUE(sink.GetAttributes().empty());
  std::uint32_t marker = 0;
  ASSERT_EQ(ReadValue(r, marker), QV_OK);
  EXPECT_EQ(marker, 0xABCDu);
  r.SetIoBuffer(nullptr);
  link->Release();
}

TEST(OpenTelra, ASecondDescriptorOfAClassKeepsTheFirst) {
  auto& factory = CClassFactory::Instance();
  factory.AddClassDesc(new CClassDesc(u"P", CR_FLOAT_CONTROL, u"C", nullptr));
  const CClassDesc* first = factory.GetClassDescByIDString(u"P/C");
  factory.AddClassDesc(new CClassDesc(u"P", CR_FLOAT_CONTROL, u"C", nullptr));
  // Pointer equality shows that the second descriptor neither replaced the first nor became the
  // default for its kind.
  EXPECT_EQ(factory.GetClassDescByIDString(u"P/C"), first);
  EXPECT_EQ(factory.GetDefaultClass(CR_FLOAT_CONTROL), first);
  factory.AddClassDesc(nullptr);
}
