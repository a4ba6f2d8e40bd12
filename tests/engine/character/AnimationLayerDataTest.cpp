// The animation-layer editor record: its stored layout and sizes, the older
// class versions that lack fields, the layer-state rules and copies.
#include <gtest/gtest.h>

#include "SavedRecord.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/object/MemberVisitor.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using B = qvtest::ByteBuilder;
using qvtest::Bytes;
using qvtest::ByteStream;
using Data = CAnimationLayerControlData;

using qvtest::ClassPart;

// The version passed in is taken as the stored class version, so it decides which fields the
// loader expects in the bytes.
Result LoadAt(Data& record, std::int32_t version, const Bytes& classPart) {
  return qvtest::LoadClassPart(record, version, classPart);
}

// One layer in the present layout: name, three colour floats, then the editable and active flags
// as one byte each. The base motion is stored in the same form, which is why the tests use this
// helper for both.
B Layer(const std::u16string& name, std::initializer_list<float> rgb, bool editable, bool active) {
  return B().Wide(name).Floats(rgb).U8(editable).U8(active);
}

TEST(AnimationLayerData, StoresStateLayersBaseMotionAndClipColoursInFileOrder) {
  Data record;
  // The 9 is a 4-byte index, a flag byte and a 4-byte layer count. The 66 is an unnamed base
  // motion, 4 + 12 + 2 = 18, plus three colours of four floats, 48.
  EXPECT_EQ(ClassPart(record).size(), 9u + 66u) << "no layers, an empty base-motion name";
  Data::CLayerInfo layer;
  layer.Name = u"Base Layer";
  record.AddLayerInfo(layer);
  // The added 38 is a 4-byte length, ten characters of two bytes, twelve bytes of colour and two
  // flags.
  EXPECT_EQ(ClassPart(record).size(), 9u + 38u + 66u);

  // The argument order is fill, selected fill, font, while the file order is fill, font, selected
  // fill. Hence 9 to 12 come before 5 to 8 in the expected bytes.
  record.SetClipColors({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12});
  const float r = 130.0f / 255.0f, g = 190.0f / 255.0f, b = 15.0f / 255.0f;
  EXPECT_EQ(ClassPart(record), B().I32(0).U8(0).U32(1)
                                   .Append(Layer(u"Base Layer", {r, g, b}, true, true))
                                   .Append(Layer(u"", {r, g, b}, true, true))
                                   .Floats({1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8})
                                   .v)
      << "fill, font, then selected fill";
  std::uint32_t bits = 0;
  // Comparing the bits pins the exact float that 130/255 rounds to, where a comparison with
  // tolerance would let a neighbouring value pass.
  std::memcpy(&bits, &record.GetBaseMotionInfo().Color.R, 4);
  EXPECT_EQ(bits, 0x3F028283u);

  Data loaded;
  ASSERT_EQ(LoadAt(loaded, 109, ClassPart(record)), QV_OK);
  EXPECT_EQ(loaded.GetLayers(), record.GetLayers());
  EXPECT_EQ(loaded.GetClipSelectedFillColor(), (Data::CColor4{5, 6, 7, 8}));
  EXPECT_EQ(loaded.GetClipFontColor(), (Data::CColor4{9, 10, 11, 12}));
}

TEST(AnimationLayerData, OlderVersionsKeepTheDefaultsOfTheFieldsTheyLack) {
  Data v100;
  // At version 100 a layer is nothing but its name, and no sub-motion flag, base motion or clip
  // colours follow.
  ASSERT_EQ(LoadAt(v100, 100, B().U64(0x100000002ull).U32(2).Wide(u"A").Wide(u"B").v), QV_OK);
  ASSERT_EQ(v100.GetLayers().size(), 2u);
  // Two layers are loaded, so 2 is past the last one. Loading takes the stored index as it is,
  // without the range rule that SetCurrentLayer applies.
  EXPECT_EQ(v100.GetCurrentLayerIndex(), 2) << "the low 32 bits of the 8-byte index";
  EXPECT_EQ(v100.GetLayers()[1].Name, u"B");
  EXPECT_EQ(v100.GetLayers()[1].Color, Data::CColor3{});
  EXPECT_TRUE(v100.GetLayers()[1].Editable && v100.GetLayers()[1].Active);
  EXPECT_EQ(v100.GetClipFillColor(), (Data::CColor4{35, 132, 187, 0.2f}));

  Data v107;
  // Version 107 has a 32-bit value between name and colour, here 77 and 5, which the version 109
  // layout lacks. The loader must step over it for the colour and the editable byte to be read
  // from the right place.
  ASSERT_EQ(LoadAt(v107, 107, B().I32(1).U8(1).U32(1)
                                  .Wide(u"L").U32(77).Floats({0.1f, 0.2f, 0.3f}).U8(0)
                                  .Wide(u"Base Motion").U32(5).Floats({0.4f, 0.5f, 0.6f}).U8(0)
                                  .v),
            QV_OK);
  EXPECT_TRUE(v107.GetUseSubMotion());
  EXPECT_FALSE(v107.GetLayers()[0].Editable);
  EXPECT_TRUE(v107.GetLayers()[0].Active) << "no active byte before 108";
  EXPECT_EQ(v107.GetBaseMotionInfo().Name, u"Base Motion");
  EXPECT_FALSE(v107.GetBaseMotionInfo().Editable);

  Data damaged;
  // The record ends right after the count, so one million layers cannot follow and the load must
  // be refused.
  EXPECT_EQ(LoadAt(damaged, 109, B().I32(0).U8(0).U32(1000000).v), QV_E_BAD_DATA)
      << "a layer count beyond the bytes left";
}

TEST(AnimationLayerData, CurrentLayerNeedsALayerUnlessTheSubMotionIsInUse) {
  Data record;
  Data::CLayerInfo a, b;
  a.Name = u"A";
  b.Name = u"B";
  b.Active = false;
  record.AddLayerInfo(a);
  record.AddLayerInfo(b);
  // Clears the mark left by the set-up, so that from here on only SetCurrentLayer can raise it.
  record.SetModified(false);
  // The pair is the index and whether the sub motion is in use. With two layers the valid indexes
  // are 0 and 1, so both 2 and -1 are ignored, without an error and without marking the record
  // modified.
  record.SetCurrentLayer({2, false});
  EXPECT_EQ(record.GetCurrentLayerIndex(), 0);
  EXPECT_FALSE(record.IsModified());
  record.SetCurrentLayer({-1, false});
  EXPECT_EQ(record.GetCurrentLayerIndex(), 0);
  record.SetCurrentLayer({1, false});
  EXPECT_FALSE(record.IsCurrentLayerEditable()) << "editable but not active";
  // The same index is accepted once the sub motion is in use, as no layer needs to stand behind it
  // then.
  record.SetCurrentLayer({2, true});
  EXPECT_EQ(record.GetCurrentLayerIndex(), 2);
  EXPECT_TRUE(record.IsModified());
  Data::CLayerInfo base;
  base.Editable = false;
  record.SetBaseMotionInfo(base);
  EXPECT_FALSE(record.IsCurrentLayerEditable()) << "the base motion decides with the sub motion in use";

  CPointer<CBase> copy;
  ASSERT_EQ(record.Clone(copy), QV_OK);
  auto* c = ObjectCast<Data>(copy.Get());
  ASSERT_NE(c, nullptr);
  // Comparing stored bytes covers each stored field at once.
  EXPECT_EQ(ClassPart(*c), ClassPart(record));
  std::vector<CPointer<CBase>> replaced;
  EXPECT_EQ(record.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
}

// The member description: state, the layers and the base motion in one
// group, the clip colours (vector and alpha) in another.
TEST(AnimationLayerData, DescribesLayersAndClipColoursInTheirGroups) {
  // Writes down the kind and name of each call in order and ignores the value pointers, so the
  // test fixes the structure and not the contents.
  struct Recorder final : IMemberVisitor {
    std::vector<std::string> Rows;
    void Row(const std::string& kind, const WString& n) { Rows.push_back(kind + " " + std::string(n.begin(), n.end())); }
    void BeginGroup(const WString& t) override { Row("group", t); }
    void EnterGroup() override { Rows.push_back("enter"); }
    void LeaveGroup() override { Rows.push_back("leave"); }
    void MemberString(const WString& n, WString*, bool) override { Row("string", n); }
    void MemberInt(const WString& n, std::int32_t*, bool) override { Row("int", n); }
    void MemberBool(const WString& n, bool*, bool) override { Row("bool", n); }
    void MemberFloat(const WString& n, float*, bool) override { Row("float", n); }
    void MemberVector3(const WString& n, float*, bool) override { Row("vector", n); }
  } r;
  Data record;
  record.AddLayerInfo({});
  record.DescribeMembers(r);
  const std::vector<std::string> layer = {"enter", "string Name", "vector Color", "bool Editable", "bool Active",
                                          "leave"};
  const std::vector<std::string> colour = {"enter", "vector RGB", "float A", "leave"};
  std::vector<std::string> expected = {"group CAnimationLayerControlData Members", "enter", "int Current Layer Index",
                                       "bool Use Sub Motion", "group Layer Info", "enter", "group Animation Info"};
  expected.insert(expected.end(), layer.begin(), layer.end());
  expected.push_back("group BaseMotion Info");
  expected.insert(expected.end(), layer.begin(), layer.end());
  // The first "leave" closes the layer group before the colour group opens beside it.
  for (const char* group : {"leave", "group Motion Clip Color Info", "enter"}) expected.push_back(group);
  for (const char* title : {"Clip Fill Color", "Clip Font Color", "Clip Selected Fill Color"}) {
    expected.push_back(std::string("group ") + title);
    expected.insert(expected.end(), colour.begin(), colour.end());
  }
  // Two closings: the colour group, then the outer group of the class.
  expected.push_back("leave");
  expected.push_back("leave");
  // This has to stop the test first, because the next statement builds a range of expected.size()
  // rows from the start. Further rows after the class's own are allowed.
  ASSERT_GE(r.Rows.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(r.Rows.begin(), r.Rows.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
}

}  // namespace
}  // namespace QV
