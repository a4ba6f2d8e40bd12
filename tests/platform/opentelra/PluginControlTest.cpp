// The plug-in key and control interface, the curve plug-in's float curve
// through it, the chunk streams and the member curves of compound blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "qv/opentelra/ChunkStream.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"

using namespace QV;
using ZT::RStatus;

namespace {

// A control that implements only the operations without a body.
class BareControl : public ZT::RControl {
 public:
  ZT::RTime GetLastKeyTime() const override { return 0; }
  bool HasKeys() const override { return false; }
  std::uint64_t GetKeyCount() const override { return 0; }
  RStatus FindKey(const ZT::RTime&, std::int32_t&) const override { return RStatus::Fail(); }
  RStatus GetKeyAtTime(const ZT::RTime&, std::shared_ptr<ZT::RKey>&) const override { return RStatus::Fail(); }
  RStatus MoveKey(const ZT::RTime&, const ZT::RTime&) override { return RStatus::Fail(); }
  RStatus OffsetKeys(const ZT::RTime&) override { return RStatus::Fail(); }
  RStatus RemoveKey(const ZT::RTime&) override { return RStatus::Fail(); }
  RStatus GetKeyTime(std::uint32_t, ZT::RTime&) const override { return RStatus::Fail(); }
  RStatus RemoveKeyAt(std::uint32_t) override { return RStatus::Fail(); }
  RStatus GetKey(std::uint32_t, std::shared_ptr<ZT::RKey>&) const override { return RStatus::Fail(); }
  RStatus SetKey(const ZT::RKey&) override { return RStatus::Fail(); }
  RStatus RemoveAllKeys() override { return RStatus::Ok(); }
  RStatus ConvertFrom(const ZT::RControl&, const float&) override { return RStatus::Unsupported(); }
  std::shared_ptr<ZT::RControl> Clone() const override { return std::make_shared<BareControl>(*this); }
};

ZT::RFloatKey Key(ZT::RTime t, float v, std::int32_t type = 0, float weight = 50.0f) {
  ZT::RFloatKey k;
  k.Time = t;
  k.Value = v;
  k.Type = type;
  k.Weight = weight;
  return k;
}

// A stream of the current version over bytes, or writing into memory.
struct Mem {
  Mem() {
    Link->AddRef();
    Buffer.Allocate(1 << 16);
    Stream.SetVersion(306);
    Stream.SetIoBuffer(&Buffer);
  }
  explicit Mem(const std::vector<std::uint8_t>& bytes) : Data(bytes) {
    Link->AddRef();
    Buffer.Attach(Data.size(), Data.data());
    Stream.SetVersion(306);
    Stream.SetIoBuffer(&Buffer);
  }
  ~Mem() {
    Stream.SetIoBuffer(nullptr);
    Link->Release();
  }
  std::vector<std::uint8_t> Written() const {
    return std::vector<std::uint8_t>(Buffer.GetData(), Buffer.GetData() + Buffer.GetWritten());
  }
  std::vector<std::uint8_t> Data;
  CMemoryIoBuffer Buffer;
  CStream Stream;
  CLoadContext* Link = new CLoadContext;
};

std::shared_ptr<CCompoundData> OffsetBlock() {
  RegisterCurvePlugin();  // the blocks make their curves of its float class
  return std::make_shared<CCompoundData>(
      0, AttributeDescList{CAttributeDesc::CreateAttribute(u"Position", ZT::AT_POSITION, ZT::AF_KEYABLE),
                           CAttributeDesc::CreateAttribute(u"Rotation", ZT::AT_ROTATION, ZT::AF_KEYABLE)});
}

std::shared_ptr<ZT::RFloatControl> CurveAt(const ZT::RDataBlock& block, const WString& path) {
  return std::dynamic_pointer_cast<ZT::RFloatControl>(block.GetControl(path));
}

TEST(PluginKeys, CloneKeepsClassAndIsIndependent) {
  ZT::RTransformKey key;
  key.Time = 1200;
  key.Type = 3;
  key.Weight = 20.0f;
  key.Transform.Translate = CVector3<float>(1, 2, 3);
  std::shared_ptr<ZT::RKey> copy = key.Clone();
  auto* t = dynamic_cast<ZT::RTransformKey*>(copy.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Time, 1200);
  EXPECT_EQ(t->Type, 3);
  EXPECT_EQ(t->Weight, 20.0f);
  EXPECT_EQ(t->Transform.Translate.z, 3.0f);
  t->Transform.Translate.z = 9.0f;
  EXPECT_EQ(key.Transform.Translate.z, 3.0f);
  EXPECT_EQ(copy.use_count(), 1);
  // A plain key's defaults; a float key stays a float key.
  ZT::RKey plain;
  EXPECT_EQ(plain.Type, -1);
  EXPECT_EQ(plain.Weight, 50.0f);
  EXPECT_NE(dynamic_cast<ZT::RFloatKey*>(Key(5, 1.5f).Clone().get()), nullptr);
}

TEST(PluginControl, DefaultsOfTheInterface) {
  BareControl c;
  EXPECT_EQ(c.GetKeyType(0), -1);
  EXPECT_EQ(c.GetKeyTypeAt(100), -1);
  EXPECT_EQ(c.GetKeyWeight(7), 50.0f);
  EXPECT_EQ(c.GetKeyWeightAt(100), 50.0f);
  EXPECT_TRUE(c.SetKeyTypeAndWeight(0, 2, 10.0f).Succeeded);
  QVSave save;
  save.Init();
  const RStatus saved = c.Save(&save);
  EXPECT_EQ(saved.Code, 0);
  EXPECT_TRUE(saved.Succeeded);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  EXPECT_TRUE(bytes.empty());
  QVLoad load(bytes);
  EXPECT_TRUE(c.Load(&load).Succeeded);
  Mem m;
  EXPECT_TRUE(c.LoadData(m.Stream, m.Link, nullptr).Succeeded);
  // The success status is the word 511 behind the code: -1 and true.
  std::uint8_t raw[8];
  std::memcpy(raw, &saved, 8);
  EXPECT_EQ(raw[4], 0xFF);
  EXPECT_EQ(raw[5], 1);
  BareControl other;
  c.CopyDataTo(other);
  EXPECT_EQ(other.GetData(), nullptr);
}

TEST(PluginControl, SetAttributeKeepsTheHeldBlockAlive) {
  BareControl c;
  auto block = OffsetBlock();
  std::weak_ptr<ZT::RDataBlock> watch = block;
  c.SetAttribute(block);
  block.reset();
  c.SetAttribute(c.GetData());  // the same block again
  EXPECT_FALSE(watch.expired());
  ASSERT_NE(c.GetData(), nullptr);
  // A copy has a block of its own; a new block releases the old one.
  BareControl copy(c);
  EXPECT_NE(copy.GetData(), c.GetData());
  c.SetAttribute(nullptr);
  EXPECT_TRUE(watch.expired());
  // Objects of the control heap are freed through its own delete.
  ZT::RControl* heap = new BareControl;
  ASSERT_NE(heap, nullptr);
  delete heap;
}

TEST(FloatCurve, EvaluateAndKeyAnswers) {
  CBezierFloatControl c;
  float v = 0.0f;
  ASSERT_TRUE(c.Evaluate(100, v, 7.5f).Succeeded);
  EXPECT_EQ(v, 7.5f);
  EXPECT_EQ(c.GetKeyType(0), -2);
  EXPECT_EQ(c.GetKeyWeight(0), -1.0f);
  EXPECT_EQ(c.GetKeyTypeAt(0), 36);
  EXPECT_EQ(c.GetLastKeyTime(), 0);
  ASSERT_TRUE(c.SetKey(Key(0, 0.0f)).Succeeded);
  ASSERT_TRUE(c.SetKey(Key(600, 10.0f, 0, 30.0f)).Succeeded);
  // A plain float key brings only its value; type and weight are set apart.
  ASSERT_TRUE(c.SetKeyTypeAndWeight(600, 0, 30.0f).Succeeded);
  struct Case {
    ZT::RTime t;
    std::int32_t type;
    float want;
  } cases[] = {{300, 0, 5.0f}, {-50, 0, 0.0f}, {900, 0, 10.0f}, {599, 1, 0.0f}, {600, 1, 10.0f}, {300, -1, 5.0f}};
  for (const auto& k : cases) {
    ASSERT_TRUE(c.SetKeyTypeAndWeight(600, k.type, -1.0f).Succeeded);
    ASSERT_TRUE(c.Evaluate(k.t, v, 0.0f).Succeeded) << k.t;
    // Type -1 follows the keys' straight tangents, found on the curve to 0.01 tick.
    if (k.type == -1) EXPECT_NEAR(v, k.want, 1e-3) << k.t;
    else EXPECT_FLOAT_EQ(v, k.want) << k.t << " type " << k.type;
  }
  EXPECT_EQ(c.GetKeyType(1), -1);
  EXPECT_EQ(c.GetKeyWeight(1), 30.0f);
  EXPECT_EQ(c.GetKeyType(2), -2);
  EXPECT_EQ(c.GetKeyWeight(2), -1.0f);
  EXPECT_EQ(c.GetKeyWeightAt(300), -1.0f);
  // Power and named easings: ease-in at strength 50 is u squared; the
  // quadratic ease-in the same.
  for (std::int32_t type : {3, 9}) {
    ASSERT_TRUE(c.SetKeyTypeAndWeight(600, type, 50.0f).Succeeded);
    ASSERT_TRUE(c.Evaluate(150, v, 0.0f).Succeeded);
    EXPECT_NEAR(v, 10.0f / 16.0f, 1e-5) << type;
  }
  // A kind the curve does not know: 7, the value untouched.
  ASSERT_TRUE(c.SetKeyTypeAndWeight(600, 40, -1.0f).Succeeded);
  v = 42.0f;
  EXPECT_EQ(c.Evaluate(300, v, 0.0f).Code, 7);
  EXPECT_EQ(v, 42.0f);
  EXPECT_EQ(ZT::ToResult(c.Evaluate(300, v, 0.0f)), QV_E_NOT_SUPPORTED);
  // SetValueAt keeps an existing key's type and gives a new key the type asked.
  ASSERT_TRUE(c.SetValueAt(600, 4.0f, 1).Succeeded);
  EXPECT_EQ(c.GetKeyType(1), 40);
  ASSERT_TRUE(c.SetValueAt(1200, 8.0f, 1).Succeeded);
  EXPECT_EQ(c.GetKeyType(2), 1);
  EXPECT_EQ(c.GetLastKeyTime(), 1200);
  EXPECT_FALSE(c.SetKey(ZT::RKey()).Succeeded);
  ZT::RTime at = 0;
  EXPECT_FALSE(c.GetKeyTime(3, at).Succeeded);
}

TEST(FloatCurve, CopyPasteFlagsAndKeyData) {
  CBezierFloatControl c;
  c.SetKey(Key(0, 1.0f));
  c.SetKey(Key(100, 2.0f));
  c.SetKey(Key(200, 3.0f, 1, 20.0f));
  c.SetKeyTypeAndWeight(200, 1, 20.0f);
  // Copies of several keys at one time: pasted they land on one time, the
  // last copy staying.
  ASSERT_TRUE(c.CopyKeys(50, {0, 2}).Succeeded);
  EXPECT_FALSE(c.CopyKeys(50, {1, 7}).Succeeded);  // the copy of key 1 stays in the buffer
  CBezierFloatControl target;
  ASSERT_TRUE(c.PasteKeys(1000, target).Succeeded);
  ASSERT_EQ(target.GetKeyCount(), 1u);
  ZT::RFloatKey k;
  ASSERT_TRUE(target.GetKeyDataAt(1050, &k).Succeeded);
  EXPECT_EQ(k.Value, 2.0f);
  ASSERT_TRUE(c.ClearCopiedKeys().Succeeded);
  ASSERT_TRUE(c.PasteKeys(0, target).Succeeded);
  EXPECT_EQ(target.GetKeyCount(), 1u);
  ASSERT_TRUE(c.GetKeyData(2, &k).Succeeded);
  EXPECT_EQ(k.Type, 1);
  EXPECT_EQ(k.Weight, 20.0f);
  ZT::RKey plain;
  EXPECT_FALSE(c.GetKeyData(0, &plain).Succeeded);
  EXPECT_FALSE(c.GetKeyData(3, &k).Succeeded);
  EXPECT_FALSE(c.GetKeyDataAt(150, &k).Succeeded);
  // Flag 1: no exact zero values, set at once and on every new key.
  c.SetKey(Key(300, 0.0f));
  ASSERT_TRUE(c.SetFlags(1, false).Succeeded);
  EXPECT_EQ(c.GetFlags(), 0u);
  ASSERT_TRUE(c.SetFlags(1, true).Succeeded);
  ASSERT_TRUE(c.GetKeyData(3, &k).Succeeded);
  EXPECT_EQ(k.Value, 1.1920929e-07f);
  c.SetKey(Key(400, -0.0f));
  ASSERT_TRUE(c.GetKeyData(4, &k).Succeeded);
  EXPECT_EQ(k.Value, 1.1920929e-07f);
  // The flags travel with the keys.
  QVSave save;
  save.Init();
  c.Save(&save);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  QVLoad load(bytes);
  CBezierFloatControl back;
  ASSERT_TRUE(back.Load(&load).Succeeded);
  EXPECT_EQ(back.GetFlags(), 1u);
  // Five keys are too few to reduce; a time without a key is refused.
  EXPECT_TRUE(c.FitKeys(0, 400, 30.0f, 0.1f).Succeeded);
  EXPECT_EQ(c.GetKeyCount(), 5u);
  EXPECT_FALSE(c.FitKeys(0, 450, 30.0f, 0.1f).Succeeded);
  EXPECT_TRUE(c.ReserveKeys(64).Succeeded);
  EXPECT_FALSE(c.ReserveKeys(~0ull).Succeeded);
}

TEST(FloatCurve, StatusCodesMapToResults) {
  const struct {
    std::int32_t code;
    Result want;
  } cases[] = {{0, QV_OK}, {1, QV_E_FAIL}, {2, QV_E_OUT_OF_MEMORY}, {5, QV_E_BAD_DATA}, {7, QV_E_NOT_SUPPORTED},
               {3, QV_E_INVALID_ARG}, {-4, QV_E_INVALID_ARG}};
  for (const auto& c : cases) EXPECT_EQ(ZT::ToResult(RStatus{c.code, -1, c.code == 0}), c.want) << c.code;
}

TEST(ChunkStream, SaveLoadAndDamagedChunks) {
  CBezierFloatControl c;
  c.SetKey(Key(0, 1.0f));
  c.SetKey(Key(600, 2.0f, 1, 10.0f));
  c.SetKeyTypeAndWeight(600, 1, 10.0f);
  QVSave save;
  save.Init();
  ASSERT_TRUE(c.Save(&save).Succeeded);
  std::vector<std::uint8_t> bytes;
  save.GetRawData(bytes);
  CBezierFloatControl back;
  QVLoad load(bytes);
  ASSERT_TRUE(back.Load(&load).Succeeded);
  ASSERT_EQ(back.GetKeyCount(), 2u);
  EXPECT_EQ(back.GetKeyType(1), 1);
  EXPECT_EQ(back.GetKeyWeight(1), 10.0f);
  // Cut short, or with a key count past the bytes: failure, keys unchanged.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 3);
  QVLoad shortLoad(cut);
  EXPECT_FALSE(back.Load(&shortLoad).Succeeded);
  std::vector<std::uint8_t> big = bytes;
  const std::size_t countAt = 4 + 2 * 16 + 4;  // name length, "CurveFloatKeys03", payload size
  const std::uint32_t huge = 0x40000000u;
  std::memcpy(big.data() + countAt, &huge, 4);
  QVLoad bigLoad(big);
  EXPECT_FALSE(back.Load(&bigLoad).Succeeded);
  EXPECT_EQ(back.GetKeyCount(), 2u);
  // Another chunk name is not entered by a named BeginChunk; the curve
  // passes over it.
  QVSave other;
  other.Init();
  other.BeginChunk(u"Other");
  other.Write(std::uint32_t{0});
  other.EndChunk();
  other.GetRawData(bytes);
  QVLoad otherLoad(bytes);
  bool is = true;
  otherLoad.IsChunk(u"CurveFloatKeys03", is);
  EXPECT_FALSE(is);
  EXPECT_FALSE(otherLoad.BeginChunk(u"CurveFloatKeys03").Succeeded);
  EXPECT_TRUE(back.Load(&otherLoad).Succeeded);
  EXPECT_EQ(back.GetKeyCount(), 2u);
}

TEST(CompoundCurves, KeyableMembersHaveCurves) {
  auto block = OffsetBlock();
  for (const char16_t* path : {u"Position/PositionX", u"Position/PositionZ", u"Rotation/RotationY"})
    EXPECT_NE(CurveAt(*block, path), nullptr) << std::string(path, path + 5);
  EXPECT_EQ(block->GetControl(u"Position"), nullptr);
  EXPECT_EQ(block->GetControl(u"Scale/ScaleX"), nullptr);
  // A float attribute's curve is found by its name; non-keyable ones have none.
  RegisterCurvePlugin();
  CCompoundData weights(0, {CAttributeDesc::CreateAttribute(u"41", ZT::AT_FLOAT, ZT::AF_KEYABLE),
                            CAttributeDesc::CreateAttribute(u"n", ZT::AT_FLOAT, ZT::AF_STORABLE)});
  EXPECT_NE(CurveAt(weights, u"41"), nullptr);
  EXPECT_EQ(weights.GetControl(u"n"), nullptr);
  // A deep copy has curves of its own.
  CurveAt(*block, u"Position/PositionX")->SetValueAt(100, 3.0f, 0);
  auto copy = block->Clone();
  CurveAt(*copy, u"Position/PositionX")->SetValueAt(100, 5.0f, 0);
  float v = 0.0f;
  CurveAt(*block, u"Position/PositionX")->Evaluate(100, v, 0.0f);
  EXPECT_EQ(v, 3.0f);
  EXPECT_TRUE(block->AnyCurveModified());
  block->SetCurvesModified(false);
  EXPECT_FALSE(block->AnyCurveModified());
}

TEST(CompoundCurves, SaveLoadIntoTheHeldCurves) {
  auto block = OffsetBlock();
  CurveAt(*block, u"Position/PositionY")->SetValueAt(0, 1.0f, 0);
  CurveAt(*block, u"Position/PositionY")->SetValueAt(1200, 3.0f, 0);
  CurveAt(*block, u"Rotation/RotationZ")->SetValueAt(6000, 1.5f, 1);
  Mem out;
  ASSERT_EQ(block->SaveData(out.Stream, nullptr), QV_OK);
  const auto bytes = out.Written();
  EXPECT_EQ(bytes.size(), block->GetDataDiskUsed());

  auto fresh = OffsetBlock();
  auto held = CurveAt(*fresh, u"Position/PositionY");
  Mem in(bytes);
  ASSERT_EQ(fresh->LoadData(in.Stream, *in.Link, nullptr), QV_OK);
  EXPECT_EQ(CurveAt(*fresh, u"Position/PositionY"), held);  // the same curve object
  float v = 0.0f;
  held->Evaluate(600, v, 0.0f);
  EXPECT_FLOAT_EQ(v, 2.0f);
  EXPECT_EQ(CurveAt(*fresh, u"Rotation/RotationZ")->GetLastKeyTime(), 6000);
  Mem again;
  ASSERT_EQ(fresh->SaveData(again.Stream, nullptr), QV_OK);
  EXPECT_EQ(again.Written(), bytes);

  // Every cut of the record fails without crashing.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    auto target = OffsetBlock();
    Mem cut(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
    EXPECT_NE(target->LoadData(cut.Stream, *cut.Link, nullptr), QV_OK) << n;
  }
}

TEST(CompoundCurves, DamagedCurveRecords) {
  auto block = OffsetBlock();
  Mem out;
  ASSERT_EQ(block->SaveData(out.Stream, nullptr), QV_OK);
  auto bytes = out.Written();
  // u32 count, then key 0: u32 key, flags, kind, 12-byte vector, u32 curves.
  const std::size_t flagsAt = 4 + 4, curvesAt = 4 + 4 + 2 + 12;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool byte;
  } cases[] = {{"unknown flag bits", flagsAt, 0x07, true},
               {"no curves", curvesAt, 0, false},
               {"too many curves", curvesAt, 4, false},
               {"class id past the bytes", curvesAt + 4, 0x7FFFFFFF, false},
               {"unknown class id", curvesAt + 4, 1, false},
               {"curve bytes past the end", curvesAt + 8, 0xFFFFFFF0u, false}};
  for (const auto& c : cases) {
    auto damaged = bytes;
    if (c.byte) damaged[c.at] = static_cast<std::uint8_t>(c.value);
    else std::memcpy(damaged.data() + c.at, &c.value, 4);
    auto target = OffsetBlock();
    Mem in(damaged);
    EXPECT_TRUE(Failed(target->LoadData(in.Stream, *in.Link, nullptr))) << c.what;
  }
}

TEST(CompoundCurves, RegisteredFloatControlClassMakesTheCurves) {
  auto& factory = CClassFactory::Instance();
  factory.AddClassDesc(new CClassDesc(u"TestCurves", CR_FLOAT_CONTROL, u"TestFloat",
                                      [] { return static_cast<ZT::RObject*>(new CBezierFloatControl); }));
  CCompoundData block(0, {CAttributeDesc::CreateAttribute(u"w", ZT::AT_FLOAT, ZT::AF_KEYABLE)});
  ASSERT_EQ(block.FindAttribute(0)->Curves.size(), 1u);
  EXPECT_EQ(block.FindAttribute(0)->Curves[0].ClassId, u"TestCurves/TestFloat");
  CurveAt(block, u"w")->SetValueAt(10, 2.0f, 0);
  Mem out;
  ASSERT_EQ(block.SaveData(out.Stream, nullptr), QV_OK);
  factory.DelClassDesc(u"TestFloat");
  // Without the class the stored curve cannot be made.
  CCompoundData target(0, {CAttributeDesc::CreateAttribute(u"w", ZT::AT_FLOAT, ZT::AF_KEYABLE)});
  Mem in(out.Written());
  EXPECT_EQ(target.LoadData(in.Stream, *in.Link, nullptr), QV_E_BAD_DATA);
}

}  // namespace
