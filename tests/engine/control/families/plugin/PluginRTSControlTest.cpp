// The plug-in transform control over the curve plug-in: binding, keying
// through the keyframe interface, evaluation into a node, and its record in
// the object-graph stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "../../../object/RecordTestSupport.h"
#include "../../../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/curve/CurveRTSControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

// Keys whole transforms into a bound control with SetKeyAt, then reads them back from single
// channel curves, from Evaluate, or through EvaluateRts and ApplyRts on a node. MakeBound supplies
// the bound control, and FromAngles, Angle and RotationGap convert and compare rotations. The
// record tests save controls, cut the saved bytes into older layouts and load those again. The
// class factory is shared by the tests and one of them deletes the curve class, so classes are
// registered again before a control is bound.
constexpr float kPi = 3.1415927f;

// Registration comes first because binding looks the plug-in class up. The check is an EXPECT,
// since ASSERT cannot be used in a function that returns a value; after a failed binding the
// control is still returned, and the caller's own checks fail next.
CPointer<CPluginRTSControl> MakeBound(std::int32_t flag = RTS_ALL) {
  RegisterControlClasses();
  RegisterPluginControlClasses();
  CPointer<CPluginRTSControl> c(new CPluginRTSControl);
  EXPECT_EQ(c->CreatePluginControl(nullptr, flag), QV_OK);
  return c;
}

// Angles are in radians and go through a matrix, so different angle triples for one rotation give
// the same quaternion up to sign and rounding.
CQuaternion<float> FromAngles(std::int32_t order, float x, float y, float z) {
  CMatrix3<float> m;
  CMatrix3<float>::FromEuler(m, order, x, y, z);
  CQuaternion<float> q;
  CQuaternion<float>::FromMatrix3(q, m);
  return q;
}

// The channel must be bound, because the curve pointer is used without a null check. Channels 3 to
// 5 hold the three rotation angles. A curve that writes nothing reads as 0.
float Angle(CPluginRTSControl& c, std::uint32_t channel, QVTime t) {
  float v = 0;
  c.GetChannelCurve(channel)->Evaluate(t, v, 0.0f);
  return v;
}

float RotationGap(const CQuaternion<float>& a, const CQuaternion<float>& b) {
  // A quaternion and its negative are the same rotation, so a negative dot product flips b before
  // the two are subtracted.
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
  const double s = dot < 0 ? -1.0 : 1.0;
  const double dx = a.x - s * b.x, dy = a.y - s * b.y, dz = a.z - s * b.z, dw = a.w - s * b.w;
  // For unit quaternions the chord between them is 2 sin(angle / 4), hence 4 asin(chord / 2). A
  // quarter turn against identity has chord 0.765, asin(0.383) is 0.393, and the result is 1.571.
  // The chord keeps small gaps accurate where acos of a dot product near 1 would lose them, and
  // min keeps rounding from leaving the domain of asin.
  return float(4.0 * std::asin(std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw) / 2.0)));
}

TEST(PluginRTSControl, BindsTheDefaultClassAndItsChannels) {
  CPointer<CPluginRTSControl> c = MakeBound();
  ASSERT_NE(c->GetPluginClass(), nullptr);
  EXPECT_EQ(c->GetPluginClass()->GetIdString(), u"QVCurve/CurveRTSControl");
  for (std::uint32_t ch = 0; ch < 9; ++ch) EXPECT_NE(c->GetChannelCurve(ch), nullptr) << ch;
  EXPECT_EQ(c->GetChannelCurve(9), nullptr);
  EXPECT_TRUE(c->HasAttributeData());
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  // Without scale the class gets no scale attribute and no channel binds.
  CPointer<CPluginRTSControl> rt = MakeBound(RT_ONLY);
  EXPECT_EQ(rt->GetChannelCurve(6), nullptr);
  EXPECT_NE(rt->GetChannelCurve(3), nullptr);
  // Unbound: key operations that need the object answer 0x80000005.
  CPointer<CPluginRTSControl> none(new CPluginRTSControl);
  QVTime t = 0;
  EXPECT_EQ(none->GetKeyTime(0, t), QV_E_BAD_DATA);
  // Counting and range removal do not need the plug-in object: they answer zero keys and
  // QV_NOTHING instead of an error.
  EXPECT_EQ(none->GetKeyCount(), 0u);
  EXPECT_EQ(none->RemoveKeysInRange(0, 10, false), QV_NOTHING);
}

TEST(PluginRTSControl, OneKeyAtTheZeroTimeGivesTheOffsetToItsNode) {
  CPointer<CNode> bone = scene_test::MakeNode(u"Spine");
  CPointer<CPluginRTSControl> c = MakeBound();
  // ApplyRts takes no node, so the control has to be attached to the bone before it can write
  // there.
  bone->AddControl(c.Get());
  CTransform<float> offset = CTransform<float>::Identity();
  offset.Rotate = FromAngles(0, 0.3f, -0.5f, 1.1f);
  offset.Translate = CVector3<float>(1, 2, 3);
  ASSERT_EQ(c->SetKeyAt(0, offset, -1, 50.0f), QV_OK);
  EXPECT_EQ(c->GetKeyCount(), 1u);
  // Evaluation fills the control's Local and ApplyRts then carries it to the node, so the order
  // matters. Time 1234 lies far past the only key, whose value must hold.
  ASSERT_EQ(c->EvaluateRts(1234), QV_OK);
  ASSERT_EQ(c->ApplyRts(), QV_OK);
  EXPECT_LT(RotationGap(bone->Local.Rotate, offset.Rotate), 1e-5f);
  EXPECT_NEAR(bone->Local.Translate.y, 2.0f, 1e-6);
  EXPECT_EQ(bone->Local.Scale.x, 1.0f);
  // A factor of -1 is kept and given to the next evaluation.
  offset.Sign = -1.0f;
  c->SetKeyAt(600, offset, -1, 50.0f);
  EXPECT_EQ(c->Determinate, -1.0f);
  // Time 0 has a key that was set before the sign changed, yet it evaluates to -1: the factor
  // belongs to the whole control, not to a key.
  c->EvaluateRts(0);
  EXPECT_EQ(c->Local.Sign, -1.0f);
  // The key back through the interface.
  CRtsKey key;
  ASSERT_EQ(c->GetKey(0, key), QV_OK);
  EXPECT_EQ(key.Time, 0);
  EXPECT_EQ(key.TransitionType, -1);
  // Starts at a value that is no valid answer, so the check below passes only if FindKey writes
  // the index.
  std::uint64_t index = 9;
  c->FindKey(600, index);
  EXPECT_EQ(index, 1u);
}

TEST(PluginRTSControl, KeyedRotationsContinueTheCurves) {
  CPointer<CPluginRTSControl> c = MakeBound();
  // The smaller of the two solutions: (pi, 0, pi) is keyed as (0, pi, 0).
  c->SetKeyAt(0, [] {
    CTransform<float> t = CTransform<float>::Identity();
    t.Rotate = FromAngles(0, kPi, 0, kPi);
    return t;
  }(), -1, 50.0f);
  EXPECT_NEAR(Angle(*c, 3, 0), 0.0f, 1e-5);
  // A half turn by +pi or -pi is the same rotation and rounding may pick either, so only the size
  // is compared.
  EXPECT_NEAR(std::fabs(Angle(*c, 4, 0)), kPi, 1e-5);
  // Curves beyond pi: a new key stays within pi of them.
  CPointer<CPluginRTSControl> d = MakeBound();
  CTransform<float> t = CTransform<float>::Identity();
  // 6.4 - 2 pi is about 0.117, the same rotation as 6.4. The curve is first put at 6.4 directly,
  // past SetKeyAt; keying 0.117 there would jump a full turn, so SetKeyAt has to add 2 pi and
  // store 6.4 again.
  t.Rotate = FromAngles(0, 6.4f - 2 * kPi, 0, 0);
  SetChannelValueAtTime(*d->GetChannelCurve(3), 100, 6.4f, -1);
  d->SetKeyAt(100, t, -1, 50.0f);
  EXPECT_NEAR(Angle(*d, 3, 100), 6.4f, 1e-4);
  // Random rotations one after another: no angle jumps by more than pi.
  CPointer<CPluginRTSControl> e = MakeBound();
  // The fixed seed repeats the sequence on each run, but normal_distribution may differ between
  // standard libraries, so the checks hold for any rotations and not for particular values.
  std::mt19937 rng(7);
  std::normal_distribution<float> n(0.0f, 1.0f);
  float prev[3] = {0, 0, 0};
  for (int i = 0; i < 60; ++i) {
    // Four independent normal values, once normalized, spread evenly over all rotations and so
    // also reach awkward angle combinations.
    CQuaternion<float> q{n(rng), n(rng), n(rng), n(rng)};
    CQuaternion<float>::Normalize(q);
    t.Rotate = q;
    e->SetKeyAt(100 * i, t, -1, 50.0f);
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
      const float a = Angle(*e, 3 + ch, 100 * i);
      if (i > 0) {
        EXPECT_LE(std::fabs(a - prev[ch]), kPi + 1e-4f) << i;
      }
      prev[ch] = a;
    }
    CTransform<float> back;
    // Keys are added in rising time order, so key i is the one just set. The tolerance is looser
    // than for a single offset because the rotation has gone through three angles and back.
    e->GetKeyTransform(std::uint64_t(i), back);
    EXPECT_LT(RotationGap(back.Rotate, q), 1e-3f) << i;
  }
}

TEST(PluginRTSControl, RangesBuffersAndClones) {
  CPointer<CPluginRTSControl> c = MakeBound();
  CTransform<float> t = CTransform<float>::Identity();
  for (QVTime k : {0, 100, 200, 300}) c->SetKeyAt(k, t, 0, 50.0f);
  // With true as the last argument, keys exactly on the ends of the range survive, so only the one
  // at 200 goes.
  ASSERT_EQ(c->RemoveKeysInRange(100, 300, true), QV_OK);
  EXPECT_EQ(c->GetKeyCount(), 3u);  // 0, 100 and 300 stay
  ASSERT_EQ(c->CopyKeyToBuffer(100, [](QVTime x) { return x; }), QV_OK);
  EXPECT_EQ(c->GetKeyBuffer().size(), 1u);
  // The copied key lands at 1000 as a fourth key, and the buffer keeps its content, so it can be
  // pasted again.
  ASSERT_EQ(c->PasteKeyBuffer(1000), QV_OK);
  EXPECT_EQ(c->GetKeyCount(), 4u);
  EXPECT_EQ(c->GetKeyBuffer().size(), 1u);
  // A clone has its own plug-in object and holders.
  CPointer<CBase> out;
  ASSERT_EQ(c->Clone(out), QV_OK);
  auto* clone = ObjectCast<CPluginRTSControl>(out.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->GetPluginObject(), c->GetPluginObject());
  EXPECT_NE(clone->GetChannelCurve(0), c->GetChannelCurve(0));
  EXPECT_EQ(clone->GetKeyCount(), 4u);
  // Emptying the clone must leave the original's four keys alone, which would fail if the two
  // shared curves.
  clone->RemoveAllKeys();
  EXPECT_EQ(c->GetKeyCount(), 4u);
}

TEST(PluginRTSControl, SavedControlsReloadAndEvaluateEqual) {
  RegisterControlClasses();
  RegisterPluginControlClasses();
  // Runs for the round trip and once more for the comparison below, so it has to build the same
  // control each time.
  auto build = [] {
    CPointer<CPluginRTSControl> c = MakeBound();
    for (int i = 0; i < 4; ++i) {
      CTransform<float> t = CTransform<float>::Identity();
      t.Rotate = FromAngles(0, 0.5f * i, 0.2f, -0.7f * i);
      t.Translate = CVector3<float>(float(i), 0, 1);
      t.Scale = CVector3<float>(1, 1.0f + 0.25f * i, 1);
      // The key at 2400 gets transition 0 and the others -1, so the record carries both kinds.
      c->SetKeyAt(1200 * i, t, i == 2 ? 0 : -1, 50.0f);
    }
    c->KeyableFlag = RT_ONLY;
    c->Determinate = -1.0f;
    return CPointer<CBase>(c.Get());
  };
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip(build);
  auto* loaded = ObjectCast<CPluginRTSControl>(back.Get());
  ASSERT_NE(loaded, nullptr);
  CPointer<CBase> original = build();
  auto* c = ObjectCast<CPluginRTSControl>(original.Get());
  EXPECT_EQ(loaded->KeyableFlag, RT_ONLY);
  EXPECT_EQ(loaded->Determinate, -1.0f);
  ASSERT_EQ(loaded->GetKeyCount(), 4u);
  // Samples 0, 600 and so on up to 3600, with keys at multiples of 1200. Equality is exact because
  // a reload must restore the curve data bit for bit, tangents or transitions between keys
  // included.
  for (QVTime t = 0; t <= 3600; t += 600) {  // every key and midway between keys
    CTransform<float> a, b;
    c->Evaluate(t, a);
    loaded->Evaluate(t, b);
    EXPECT_EQ(a.Rotate, b.Rotate) << t;
    EXPECT_EQ(a.Translate, b.Translate) << t;
    EXPECT_EQ(a.Scale, b.Scale) << t;
  }
  // An unbound control saves and reloads unbound.
  CPointer<CBase> empty = qvtest::ExpectStreamRoundTrip([] { return CPointer<CBase>(new CPluginRTSControl); });
  ASSERT_NE(ObjectCast<CPluginRTSControl>(empty.Get()), nullptr);
  EXPECT_EQ(ObjectCast<CPluginRTSControl>(empty.Get())->GetPluginObject(), nullptr);
}

TEST(PluginRTSControl, ARecordOfAnUnknownClassIsPassedOver) {
  RegisterControlClasses();
  RegisterPluginControlClasses();
  ResetUniqueIDs(1);
  CPointer<CPluginRTSControl> c = MakeBound();
  CTransform<float> t = CTransform<float>::Identity();
  c->SetKeyAt(0, t, -1, 50.0f);
  CPointer<CPluginRTSControl> after(new CPluginRTSControl);
  // A value other than RTS_ALL marks the second root. It can only come back if the reader skips
  // exactly the first record's bytes.
  after->KeyableFlag = RS_ONLY;
  qvtest::Bytes bytes = qvtest::WriteRoots({c.Get(), after.Get()});
  // The class is gone when the stream is read back.
  c = nullptr;
  // The name has no "QVCurve/" prefix here. The factory is a single instance, so the deletion
  // outlasts this test until the classes are registered again.
  ASSERT_TRUE(CClassFactory::Instance().DelClassDesc(u"CurveRTSControl"));
  CStream loaded;
  ASSERT_EQ(qvtest::ReadStream(loaded, bytes), QV_OK);
  auto* first = ObjectCast<CPluginRTSControl>(loaded.GetRootNode(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetPluginObject(), nullptr);
  auto* next = ObjectCast<CPluginRTSControl>(loaded.GetRootNode(1));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->KeyableFlag, RS_ONLY);
}

}  // namespace

namespace {

// The record (after its size field) of the only root of a saved stream.
qvtest::Bytes RecordOf(const qvtest::Bytes& stream, std::uint64_t classId, std::size_t& at) {
  // The record is found by 16 bytes, a fixed 64-bit value followed by the class id; the size field
  // comes right after them.
  qvtest::Bytes key = qvtest::B().U64(0x7FFFFFFFFFFFFFFFull).U64(classId).v;
  auto it = std::search(stream.begin(), stream.end(), key.begin(), key.end());
  EXPECT_NE(it, stream.end());
  if (it == stream.end()) return {};
  // Offset of the size field, left untouched when nothing matches. With the key found at 100 it is
  // 116, and the record runs from 120 for `size` bytes.
  at = std::size_t(it - stream.begin()) + key.size();
  std::uint32_t size = 0;
  std::memcpy(&size, &stream[at], 4);
  return qvtest::Bytes(stream.begin() + std::ptrdiff_t(at + 4), stream.begin() + std::ptrdiff_t(at + 4 + size));
}

TEST(PluginRTSControl, OlderRecordFormsLoad) {
  RegisterControlClasses();
  RegisterPluginControlClasses();
  ResetUniqueIDs(1);
  CPointer<CPluginRTSControl> c = MakeBound();
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(4, 5, 6);
  c->SetKeyAt(0, t, -1, 50.0f);
  t.Translate = CVector3<float>(-4, 0, 2);
  c->SetKeyAt(600, t, -1, 50.0f);
  c->KeyableFlag = R_ONLY;
  c->Determinate = -1.0f;
  const std::uint64_t classId = MakeClassId("CPluginRTSControl");
  std::size_t at = 0;
  const qvtest::Bytes record = RecordOf(qvtest::WriteRoots({c.Get()}), classId, at);
  ASSERT_FALSE(record.empty());
  // The fields after the transform-control part.
  const std::u16string id = u"QVCurve/CurveRTSControl";
  const qvtest::Bytes idBytes = qvtest::B().Wide(id).v;
  auto found = std::search(record.begin(), record.end(), idBytes.begin(), idBytes.end());
  ASSERT_NE(found, record.end());
  // The class id string is the landmark: everything before it is the transform-control part, which
  // the older forms share.
  const std::size_t base = std::size_t(found - record.begin());
  const std::size_t flags = base + idBytes.size();
  std::uint32_t m = 0;
  std::memcpy(&m, &record[flags + 8], 4);
  // After the string come a flag, the keyable flag and a length m, four bytes each, then m bytes
  // and the byte that tells whether key data follows. With m = 0 that byte is at flags + 12.
  const std::size_t dataFlag = flags + 12 + m;
  ASSERT_EQ(record[dataFlag], 1);
  const qvtest::Bytes head(record.begin(), record.begin() + std::ptrdiff_t(base));
  // Leaves out the last four bytes, which hold Determinate.
  const qvtest::Bytes block(record.begin() + std::ptrdiff_t(dataFlag + 1), record.end() - 4);

  // The loaded controls are returned as raw pointers, so their streams must live until the end of
  // the test.
  std::vector<std::unique_ptr<CStream>> streams;  // each keeps what it loaded
  auto load = [&](std::uint32_t version, const qvtest::Bytes& rec) -> CPluginRTSControl* {
    streams.push_back(std::make_unique<CStream>());
    const qvtest::Bytes bytes = qvtest::Stream306({{classId, version}}, qvtest::Item306(classId, rec, true));
    EXPECT_EQ(qvtest::ReadStream(*streams.back(), bytes), QV_OK) << version;
    return ObjectCast<CPluginRTSControl>(streams.back()->GetRootNode(0));
  };
  // 101: no "Keyable Flag" and no "Determinate".
  qvtest::Bytes v101 = head;
  v101.insert(v101.end(), idBytes.begin(), idBytes.end());
  // Copies the first flag and resumes at flags + 8, which drops the keyable flag; stopping four
  // bytes early drops Determinate.
  v101.insert(v101.end(), record.begin() + std::ptrdiff_t(flags), record.begin() + std::ptrdiff_t(flags + 4));
  v101.insert(v101.end(), record.begin() + std::ptrdiff_t(flags + 8), record.end() - 4);
  CPluginRTSControl* a = load(101, v101);
  ASSERT_NE(a, nullptr);
  // The saved control had R_ONLY and -1, so these values show that absent fields fall back to
  // defaults.
  EXPECT_EQ(a->KeyableFlag, RTS_ALL);
  EXPECT_EQ(a->Determinate, 1.0f);
  EXPECT_EQ(a->GetKeyCount(), 2u);
  // 100 and older: the class by its numeric id, the flag, the block.
  qvtest::Bytes v100 = qvtest::B().Append(head).U64(CPluginRTSControl::kCurveRtsClassId).I32(RTS_ALL).U8(1).Append(block).v;
  CPluginRTSControl* b = load(100, v100);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->GetPluginClass(), nullptr);
  EXPECT_EQ(b->GetPluginClass()->GetIdString(), u"QVCurve/CurveRTSControl");
  EXPECT_EQ(b->GetKeyCount(), 2u);
  CTransform<float> got;
  b->Evaluate(600, got);
  EXPECT_EQ(got.Translate.x, -4.0f);
  // An old record of a class id nobody has is refused.
  qvtest::Bytes unknown = qvtest::B().Append(head).U64(0x1234).I32(RTS_ALL).U8(0).v;
  CStream refused;
  EXPECT_NE(qvtest::ReadStream(refused, qvtest::Stream306({{classId, 100}}, qvtest::Item306(classId, unknown, true))),
            QV_OK);
}

// Every write that does not fit is answered as a failure, up to the last
// field.
TEST(PluginRTSControl, AFailedWriteIsAFailure) {
  CPointer<CPluginRTSControl> c = MakeBound();
  CTransform<float> t = CTransform<float>::Identity();
  c->SetKeyAt(0, t, -1, 50.0f);
  c->SetKeyAt(300, t, 0, 50.0f);
  std::uint64_t full = 0;
  // Grows the buffer one byte at a time from nothing, so the write breaks off at every possible
  // position before it first fits.
  for (std::uint64_t room = 0;; ++room) {
    CMemoryIoBuffer buffer;
    ASSERT_EQ(buffer.Allocate(room), QV_OK);
    CStream stream;
    stream.SetVersion(306);
    stream.SetIoBuffer(&buffer);
    const Result r = c->Save(stream, nullptr);
    // The buffer is a local of this pass, so the stream lets go of it before both are destroyed.
    stream.SetIoBuffer(nullptr);
    if (r == QV_OK) {
      full = room;
      break;
    }
    // Ends the loop with a failure if Save never succeeds.
    ASSERT_LT(room, 100000u);
  }
  // The first room that takes the record is exactly its size.
  CMemoryIoBuffer whole;
  ASSERT_EQ(whole.Allocate(1 << 16), QV_OK);
  CStream stream;
  stream.SetVersion(306);
  stream.SetIoBuffer(&whole);
  ASSERT_EQ(c->Save(stream, nullptr), QV_OK);
  stream.SetIoBuffer(nullptr);
  // A lost write reported as success would end the loop early and make `full` smaller than the
  // real size.
  EXPECT_EQ(full, whole.GetWritten());
  EXPECT_GT(full, 200u);
}

}  // namespace
