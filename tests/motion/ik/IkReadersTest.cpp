// Damaged records of the IK controls: every shortened record fails to
// load, and a record with any one byte changed loads or fails with a code;
// what loads resolves, evaluates and saves again without touching memory
// it does not own (the sanitizers watch).
#include <functional>

#include "IkFixtures.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/ik/RetargetControls.h"
#include "qv/ik/TargetControl.h"

using namespace iktest;
using qvtest::ByteStream;

namespace {

// Saves one filled-in instance of eight control classes and loads damaged versions of the bytes
// into fresh objects. Samples builds the instances, and the test parameter picks one by index.
// LoadInto runs a record through loading and, on request, resolving, evaluating and saving again.
// The intact record must load first, then every shorter prefix must fail, and last each byte is
// overwritten in turn, where only surviving counts. The order in Samples, the name list and the
// range at the end belong together.
struct Sample {
  const char* Name;
  CPointer<CControl> Saved;
  std::function<CPointer<CControl>()> Make;
};

// Binds the class into a plain factory, so each damaged record gets a new object and no state is
// left over from the previous attempt.
template <class T>
std::function<CPointer<CControl>()> Maker() {
  return [] { return CPointer<CControl>(new T); };
}

CReachKey Pin(QVTime t, EIkKeyType type = IKT_PinFk) {
  CReachKey k;
  k.Time = t;
  k.Type = type;
  return k;
}

// The controls hold keys, clips and layers on purpose: an empty one would store few counts and
// references, and damage to those is what the test is after.
std::vector<Sample> Samples() {
  std::vector<Sample> out;
  CPointer<CReachControl> reach(new CReachControl);
  reach->SetEffector(3);
  reach->Keys = {Pin(0), Pin(6000, IKT_Release)};
  out.push_back({"CReachControl", reach.Get(), Maker<CReachControl>()});

  CPointer<CReachClipControl> channel = CreateReachClipControl(4, u"ReachChannelRightHand");
  CPointer<CReachControl> source(new CReachControl);
  source->Keys = {Pin(0)};
  channel->AddClip(source.Get(), true);
  CClipKey ck;
  ck.ClipID = 0;
  channel->Clip.SetClipKey(ck);
  out.push_back({"CReachClipControl", channel.Get(), Maker<CReachClipControl>()});

  CPointer<CReachOffsetsControl> offsets;
  CreateReachOffsetsControl(offsets, OFFSET_TRANSLATE | OFFSET_ROTATE);
  offsets->SetHikEffectorId(15);
  out.push_back({"CReachOffsetsControl", offsets.Get(), Maker<CReachOffsetsControl>()});

  CPointer<CTargetControl> target(new CTargetControl);
  target->SetEffectors({0, 1});
  target->SetTargetKey(1, CTargetControl::CTargetKey());
  out.push_back({"CTargetControl", target.Get(), Maker<CTargetControl>()});

  CPointer<CEffectorLayerControl> layers(new CEffectorLayerControl);
  CPointer<CEffectorKeyControl> keyed;
  CreateEffectorKeyControl(keyed);
  keyed->ReferenceMode = CEffectorBaseControl::Identity;
  keyed->SetKey(600, {1, 2, 3}, {0.1f, 0, 0}, -1);
  layers->InsertLayer(keyed.Get());
  out.push_back({"CEffectorLayerControl", layers.Get(), Maker<CEffectorLayerControl>()});
  // The same keyed control is stored twice, inside the layer control above and here as a record of
  // its own.
  out.push_back({"CEffectorKeyControl", keyed.Get(), Maker<CEffectorKeyControl>()});

  CPointer<CEffectorClipControl> clips(new CEffectorClipControl);
  CPointer<CEffectorKeyControl> clipSource;
  CreateEffectorKeyControl(clipSource);
  clips->AddClip(clipSource.Get(), false);
  CMotionClipKey mk;
  mk.ClipID = 0;
  mk.Length = 600;
  clips->SetMotionClipKey(mk);
  out.push_back({"CEffectorClipControl", clips.Get(), Maker<CEffectorClipControl>()});

  CPointer<CRetargetControl> retarget(new CRetargetControl);
  retarget->SetBoneScale({1, 2, 3});
  out.push_back({"CRetargetControl", retarget.Get(), Maker<CRetargetControl>()});
  return out;
}

Result LoadInto(CControl& into, const qvtest::Bytes& bytes, bool use) {
  ByteStream in(bytes);
  CLoadContext link;
  const Result r = into.Load(in, link, nullptr);
  if (r != QV_OK || !use) return r;
  // A changed byte may hit a reference id, so failing to resolve is an accepted end and counts as
  // success; the object must not be evaluated after it.
  if (Failed(into.ResolveReferences(in, link))) return QV_OK;
  into.PostLoad(in);
  // The results from here on are ignored. A damaged but loadable control may compute nonsense, as
  // long as it stays within its memory.
  into.EvaluateRts(0);
  into.EvaluateRts(6000);
  ByteStream again;
  into.Save(again, nullptr);
  return QV_OK;
}

class IkReaders : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IkReaders, ShortenedAndChangedRecords) {
  NeedCurves();
  const std::vector<Sample> samples = Samples();
  ASSERT_LT(GetParam(), samples.size());
  {
    const Sample& s = samples[GetParam()];
    SCOPED_TRACE(s.Name);
    ByteStream out;
    ASSERT_EQ(s.Saved->Save(out, nullptr), QV_OK);
    // Load starts behind the first 12 bytes that Save writes, so they are cut off.
    const qvtest::Bytes body(out.Data.begin() + 12, out.Data.end());
    {
      CPointer<CControl> whole = s.Make();
      // Without this check the failures below would prove nothing, since a record that never loads
      // also fails when cut.
      ASSERT_EQ(LoadInto(*whole, body, true), QV_OK);
    }
    // n stops one short of the full size, so the empty record is tried and the whole one is not.
    for (std::size_t n = 0; n < body.size(); ++n) {
      CPointer<CControl> c = s.Make();
      EXPECT_TRUE(Failed(LoadInto(*c, qvtest::Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)), false)))
          << "a record cut at " << n << " of " << body.size();
    }
    // Long records (the curve blocks) get one changed value per byte.
    const std::vector<std::uint8_t> values =
        body.size() < 1024 ? std::vector<std::uint8_t>{0xFF, 0x80} : std::vector<std::uint8_t>{0xFF};
    for (std::size_t i = 0; i < body.size(); ++i)
      for (std::uint8_t v : values) {
        qvtest::Bytes changed = body;
        changed[i] = v;
        CPointer<CControl> c = s.Make();
        // The result is dropped because either outcome is allowed: the new byte may be a legal
        // value, or even the one already there.
        LoadInto(*c, changed, true);
      }
  }
}

// The index must follow the order of Samples, or a failure is listed under the wrong class.
std::string SampleName(const ::testing::TestParamInfo<std::size_t>& info) {
  static const char* const kNames[] = {"CReachControl",         "CReachClipControl",   "CReachOffsetsControl",
                                       "CTargetControl",        "CEffectorLayerControl", "CEffectorKeyControl",
                                       "CEffectorClipControl",  "CRetargetControl"};
  return kNames[info.param];
}

// The range excludes its end, giving 0 to 7 for the eight samples. A ninth sample would not run
// until this range and the name list grow too.
INSTANTIATE_TEST_SUITE_P(Classes, IkReaders, ::testing::Range<std::size_t>(0, 8), SampleName);

}  // namespace
