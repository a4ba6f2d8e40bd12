// The object-library stand-in: descriptors, compound blocks and the class factory.
#include <gtest/gtest.h>

#include "qv/opentelra/ClassFactory.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/StreamCounter.h"

using namespace QV;

TEST(OpenTelra, DescriptorsAndDefaults) {
  EXPECT_EQ(CAttributeDesc::CreateAttribute(u"x", static_cast<ZT::EAttributeType>(99), ZT::AF_NONE), nullptr);
  auto pos = CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE);
  auto scale = CAttributeDesc::CreateAttribute(u"Scale", ZT::AT_SCALE, ZT::AF_DEFAULT);
  CCompoundData block(0, {pos, scale});
  ASSERT_EQ(block.GetAttributes().size(), 2u);
  EXPECT_EQ(block.FindAttribute(0)->Desc, pos);
  EXPECT_EQ(std::get<CVec3f>(block.FindAttribute(1)->Value), (CVec3f{1, 1, 1}));
}

TEST(OpenTelra, SaveDataSizeAndDeepCopy) {
  CCompoundData block(0, {CAttributeDesc::CreateAttribute(u"Name", ZT::AT_STRING, ZT::AF_STORABLE)});
  block.SetAttribute(0, WString(u"abc"));
  block.SetAttribute(7, true);
  CStreamCounter counter;
  ASSERT_EQ(block.SaveData(counter, nullptr), QV_OK);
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
  factory.AddClassDesc(new CClassDesc(u"QVCurve", CR_TRANSFORM_CONTROL, u"CurveRTSControl", nullptr));
  const CClassDesc* d = factory.GetClassDescByIDString(u"QVCurve/CurveRTSControl");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(factory.GetClassDescByID(d->GetId()), d);
  EXPECT_EQ(factory.GetClassDescByName(u"CurveRTSControl"), d);
  EXPECT_EQ(d->Create(), nullptr);
  EXPECT_EQ(factory.GetDefaultClass(CR_TRANSFORM_CONTROL), d);
  EXPECT_EQ(factory.GetDefaultClass(CR_OTHER), nullptr);
  EXPECT_TRUE(factory.DelClassDesc(u"CurveRTSControl"));
  EXPECT_FALSE(factory.DelClassDesc(u"CurveRTSControl"));
}
