// An older facial character built in memory: the face mesh's
// "FacialMorpher5.4" plays its expression weights from an "ExpressionChannel"
// clip and its blink from "AutoBlink" keys, the head root's face layer plays
// the same expression as face, head and eye keys, the facial bones keep their
// poses in the profile's five older bone sets, and the eyelid bones blink
// through their own keys. Through the whole converter chain the facial weight
// object must take over every morph weight and blink key unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../tools/kzconvtrace/SyntheticCharacters.h"
#include "ConverterFixtures.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/ExpressionData.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;

// A set of formulas gives each value of the performance for a frame, and the builders write those
// same values into the morpher's clip, the head root's keys and the eyelid's keys, so a test can
// work out what a channel must hold. The first test samples the morph weights around the whole
// converter chain. The second checks the structure one conversion step leaves behind, and the last
// two use bare characters for edge cases and repairs. Conversion rewrites the character in place,
// so whatever is to be compared has to be read before it runs.
constexpr float kFps = 30.0f;
constexpr std::int32_t kFrames = 30;  // keys at frames 0..30, one second
// Slot s plays on channel 16 + s, which makes 160 channels in all with the 144 expression slots.
constexpr std::uint32_t kChannels = 16 + kExpressionSlotCount;
constexpr std::uint32_t kVertices = 4;

// At 30 frames a second a frame is 200 ticks, so a second is 6000 ticks and the last key, frame
// 30, lies at 6000.
QVTime FrameTime(std::int32_t f) { return f * 200; }

// The older performance, frame by frame: the signed head, jaw and eye
// values and the expression weights.
struct Performance {
  static float Weight(std::uint32_t slot, std::int32_t f) {
    // Slots divisible by 7 run between 0.05 and 0.95 and so never touch zero, each with its own
    // phase. A weight that lands in a neighbouring slot is therefore noticed, because that slot
    // should be at rest.
    if (slot % 7 != 0) return 0.0f;  // most slots stay at rest
    return 0.5f + 0.45f * std::sin(0.2f * static_cast<float>(f) + static_cast<float>(slot));
  }
  static float Signed(int which, std::int32_t f) {
    // Swings between -0.8 and 0.8. Over 30 frames the angle grows by 9 radians, more than a full
    // turn, so both signs occur and both slots of a signed pair get used.
    return 0.8f * std::sin(0.3f * static_cast<float>(f) + static_cast<float>(which));
  }
  // z stays between 0.14 and 0.46 and never turns negative, so one slot is enough for it. x is a
  // constant that no slot reads.
  static CVector3<float> JawRotate(std::int32_t f) { return {0.1f, Signed(1, f), 0.3f + 0.2f * Signed(2, f)}; }
  // y stays between -0.28 and -0.12, always below zero, so the slot for it is simply -y. The
  // constant z has no slot either.
  static CVector3<float> JawMove(std::int32_t f) { return {Signed(3, f), -0.2f - 0.1f * Signed(4, f), 0.5f}; }
  // The offsets 5 to 7 here and 8 to 11 for the eyes give every axis a phase of its own, so
  // swapped axes do not pass unnoticed.
  static float Head(int axis, std::int32_t f) { return Signed(5 + axis, f); }
  static float Eye(int which, std::int32_t f) { return Signed(8 + which, f); }
  // The blink keys are written at every fifth frame, so their values alternate: 1 at frame 0, 0 at
  // 5, 1 at 10 and so on.
  static float Blink(std::int32_t f) { return f % 10 == 0 ? 1.0f : 0.0f; }
  // Only the key at frame 10 differs in type and strength. If the conversion dropped the
  // transitions or gave all keys the same one, this key would show it.
  static std::int32_t BlinkType(std::int32_t f) { return f == 10 ? TT_EASE_IN_OUT : TT_LINEAR; }
  static float BlinkStrength(std::int32_t f) { return f == 10 ? 20.0f : 50.0f; }
};

// Pos() and Neg() split one signed value over two slots that cannot go below zero: -0.3 gives 0
// and 0.3. At most one of the two is above zero at any time.
float Pos(float v) { return v > 0 ? v : 0; }
float Neg(float v) { return v < 0 ? -v : 0; }

// The weight of each slot as the older morpher played it.
std::vector<float> SlotWeights(std::int32_t f) {
  // Slots 0 to 59 and 80 to 143 are stored directly as weights. The 20 between them start at zero
  // here and are worked out below from the signed head, jaw and eye values.
  std::vector<float> w(kExpressionSlotCount, 0.0f);
  for (std::uint32_t s = 0; s < 60; ++s) w[s] = Performance::Weight(s, f);
  for (std::uint32_t s = 80; s < 144; ++s) w[s] = Performance::Weight(s, f);
  // Each axis takes two slots, the negative side first: axis 0 fills 60 and 61, and axis 2 fills
  // 64 and 65.
  for (int a = 0; a < 3; ++a) {
    w[60 + 2 * a] = Neg(Performance::Head(a, f));
    w[61 + 2 * a] = Pos(Performance::Head(a, f));
  }
  const CVector3<float> r = Performance::JawRotate(f), m = Performance::JawMove(f);
  // The order of this list is the order of slots 66 to 71. The sideways move has its positive side
  // first, unlike the head, the eyes and the jaw turn.
  const float jaw[6] = {r.z, Neg(r.y), Pos(r.y), -m.y, Pos(m.x), Neg(m.x)};
  for (int i = 0; i < 6; ++i) w[66 + i] = jaw[i];
  // Four eye values, left before right, fill slots 72 to 79: value 0 goes to 72 and 73, value 3 to
  // 78 and 79.
  for (int e = 0; e < 4; ++e) {
    w[72 + 2 * e] = Neg(Performance::Eye(e, f));
    w[73 + 2 * e] = Pos(Performance::Eye(e, f));
  }
  return w;
}

template <class T>
CPointer<T> Named(const char16_t* name) {
  CPointer<T> c(new T);
  c->SetName(name);
  return c;
}

// The key points to clip 0, so it suits a channel that has exactly one clip, the first one added.
CClipKey ClipAtZero(QVTime length) {
  CClipKey k;
  k.Time = 0;
  k.Length = length;
  k.ClipID = 0;
  return k;
}

CTransform<float> Pose(float v) {
  // The three axes get different multiples, so a pose whose axes were mixed up does not compare
  // equal. Pose(2) moves by 2, 4 and 6.
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(v, 2 * v, 3 * v);
  return t;
}

// Root holds the whole character; the raw pointers beside it are shortcuts into that tree and are
// good only while it lives and the parts stay attached.
struct OlderFace {
  CPointer<CNode> Root;
  CTriMesh* Mesh = nullptr;
  CMorpherControl* Morpher = nullptr;
  CFacialProfile* Profile = nullptr;
  CNode* Brow = nullptr;
  CNode* Jaw = nullptr;
  CNode* LeftEye = nullptr;
  CNode* Lid = nullptr;
  // The conversion takes this control off the lid, so its keys have to be copied beforehand and
  // the pointer left alone afterwards.
  CBlinkControl* LidBlink = nullptr;
};

// The morpher's older weight layers: the expression clip (keys per channel)
// from channel 0 and the blink keys on "Eyes_Blink"'s channel.
void AddOlderMorpherLayers(CMorpherControl& morpher) {
  CPointer<CMorphWeightLayerControl> layers(new CMorphWeightLayerControl);
  CPointer<CMorphWeightClipControl> expression = Named<CMorphWeightClipControl>(u"ExpressionChannel");
  ASSERT_EQ(expression->SetChannelCount(kChannels), QV_OK);
  // Channels 0 to 15 exist but get no keys, since the expression slots start at channel 16.
  CPointer<CMorphWeightKeyControl> keys(new CMorphWeightKeyControl);
  ASSERT_EQ(keys->SetChannelCount(kChannels, true), QV_OK);
  for (std::int32_t f = 0; f <= kFrames; ++f) {
    const std::vector<float> w = SlotWeights(f);
    for (std::uint32_t s = 0; s < kExpressionSlotCount; ++s)
      ASSERT_EQ(keys->SetWeightKey(16 + s, FrameTime(f), w[s]), QV_OK);
  }
  ASSERT_EQ(expression->InsertClip(keys.Get(), false), QV_OK);
  ASSERT_EQ(expression->SetClipKey(ClipAtZero(FrameTime(kFrames))), QV_OK);
  ASSERT_EQ(layers->InsertLayer(expression.Get()), QV_OK);
  CPointer<CMorphWeightKeyControl> blink = Named<CMorphWeightKeyControl>(u"AutoBlink");
  ASSERT_EQ(blink->SetChannelCount(1, true), QV_OK);
  // Seven keys, at frames 0, 5 and so on up to 30, with the same values as the eyelid's own
  // control in MakeOlderFace().
  for (std::int32_t f = 0; f <= kFrames; f += 5)
    ASSERT_EQ(blink->SetWeightKey(0, FrameTime(f), Performance::Blink(f), Performance::BlinkType(f),
                                  Performance::BlinkStrength(f)),
              QV_OK);
  ASSERT_EQ(layers->InsertLayer(blink.Get()), QV_OK);
  // The layer has a single channel, and this entry moves it to 24, which is slot 8, "Eyes_Blink".
  // The entry belongs to the layer inserted last, so it can only be set after InsertLayer().
  layers->BeginChannel.back() = 16 + 8;
  ASSERT_EQ(morpher.AddControl(layers.Get()), QV_OK);
}

// The head root's expression channel: one keyframe clip whose face, head
// and eye data hold the performance.
void AddBoneExpression(CRTSClipControl& channel) {
  // The same numbers as in the morpher's clip, stored the other way: as signed values where the
  // morpher has pairs of slots. The two sources must agree, because the tests compare the
  // converted weights with what the morpher played.
  CPointer<CKeyframeControl> clip(new CKeyframeControl);
  CPointer<CExpressionData> face(new CExpressionData);
  CPointer<CExpressionHeadData> head(new CExpressionHeadData);
  CPointer<CExpressionEyeData> eyes(new CExpressionEyeData);
  for (std::int32_t f = 0; f <= kFrames; ++f) {
    CExpressionDataKey k;
    k.Time = FrameTime(f);
    k.TransitionType = TT_LINEAR;
    for (int i = 0; i < 60; ++i) k.DefaultWeight[i] = Performance::Weight(static_cast<std::uint32_t>(i), f);
    // Custom weight i belongs to slot 80 + i, so the last one, 63, is slot 143.
    for (int i = 0; i < 64; ++i) k.CustomWeight[i] = Performance::Weight(static_cast<std::uint32_t>(80 + i), f);
    k.JawRotate = Performance::JawRotate(f);
    k.JawMove = Performance::JawMove(f);
    ASSERT_EQ(face->SetKey(k), QV_OK);
    CExpressionHeadKey h;
    h.Time = k.Time;
    h.TransitionType = TT_LINEAR;
    // The order up-down, left-right, tilt has to match axes 0 to 2 in SlotWeights(), where they
    // become slots 60 to 65.
    h.UpDown = Performance::Head(0, f);
    h.LeftRight = Performance::Head(1, f);
    h.Tilt = Performance::Head(2, f);
    ASSERT_EQ(head->SetKey(h), QV_OK);
    CExpressionEyeKey e;
    e.Time = k.Time;
    e.TransitionType = TT_LINEAR;
    // Left eye before right eye, and horizontal before vertical, as SlotWeights() expects for
    // slots 72 to 79.
    e.LeftEyeTurnHorizontal = Performance::Eye(0, f);
    e.LeftEyeTurnVertical = Performance::Eye(1, f);
    e.RightEyeTurnHorizontal = Performance::Eye(2, f);
    e.RightEyeTurnVertical = Performance::Eye(3, f);
    ASSERT_EQ(eyes->SetKey(e), QV_OK);
  }
  ASSERT_EQ(clip->AddControl(face.Get()), QV_OK);
  ASSERT_EQ(clip->AddControl(head.Get()), QV_OK);
  ASSERT_EQ(clip->AddControl(eyes.Get()), QV_OK);
  ASSERT_EQ(channel.AddClip(clip.Get(), false), QV_OK);
  // The clip covers 0 to 6000, just like the morpher's clip, so both sources give one and the same
  // segment.
  ASSERT_EQ(channel.SetClipKey(ClipAtZero(FrameTime(kFrames))), QV_OK);
}

// A facial bone of the older layout: its face layer plays its motion, its
// expression channel and its visemes.
CNode* FacialBone(const char16_t* name, CNode* parent) {
  // The bone takes the kind number of its parent. The parent keeps it alive, which is why a plain
  // pointer can be returned.
  CNode* bone = Node(name, parent->CustomID, parent).Get();
  CPointer<CRTSLayerControl> face = Named<CRTSLayerControl>(u"FaceLayer");
  face->InsertLayer(Named<CRTSClipControl>(u"MotionChannel").Get());
  // The expression channel is the second layer. The conversion must remove this one and keep the
  // motion and viseme channels around it.
  face->InsertLayer(Named<CRTSClipControl>(u"ExpressionChannel").Get());
  face->InsertLayer(Named<CRTSClipControl>(u"CtsVisemeChannel").Get());
  bone->AddControl(face.Get());
  return bone;
}

// Rows of `columns` poses, column c of bone b posed by (b + 1) x (c + 1).
std::vector<std::vector<CTransform<float>>> Rows(std::size_t bones, std::size_t columns) {
  std::vector<std::vector<CTransform<float>>> rows(bones);
  // Bone 0 in column 3 gets Pose(4), and bone 1 in column 5 gets Pose(12). The expected poses in
  // the tests are worked out from this product.
  for (std::size_t b = 0; b < bones; ++b)
    for (std::size_t c = 0; c < columns; ++c) rows[b].push_back(Pose(static_cast<float>((b + 1) * (c + 1))));
  return rows;
}

// The bones are set before the rows, because each row belongs to the bone at the same position.
void SetBones(CFacialProfile::CBoneSet& set, const std::vector<CBase*>& bones, std::size_t columns) {
  ASSERT_EQ(set.SetBones(bones, true), QV_OK);
  ASSERT_EQ(set.SetTransformRows(Rows(bones.size(), columns)), QV_OK);
}

// Puts the parts together in an order that matters: the synthetic character supplies the profile
// and the head root, the head root's parent then carries the new facial bones, and only after
// those exist can the profile's bone sets refer to them.
OlderFace MakeOlderFace() {
  RegisterFacialClasses();
  OlderFace c;
  c.Root = kzconvtrace::MakeSyntheticCharacter(0x01000200u);
  for (CCustomData* d = c.Root->GetCustomData(); d; d = d->GetNext()) {
    if (auto* profile = ObjectCast<CFacialProfile>(d)) c.Profile = profile;
    // Grounded before: the synthetic rig has hips and head only, no feet.
    if (auto* data = ObjectCast<CCharacterData>(d)) data->CharRootName = u"Hips";
  }
  CNode* head = ObjectCast<CNode>(c.Profile->HeadRoot);
  CRTSLayerControl* face = nullptr;
  for (CChainedControl* ctl = head->GetControl(); ctl; ctl = ctl->GetNextControl())
    if (ctl->NameRef() == u"FaceLayer") face = ObjectCast<CRTSLayerControl>(ctl);
  // Layer 1 of the head root's face layer is its expression channel, the same place as on the
  // bones from FacialBone().
  AddBoneExpression(*ObjectCast<CRTSClipControl>(face->GetLayer(1)));

  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(kVertices);
  for (std::uint32_t i = 0; i < kVertices; ++i) data->XYZ[i] = CVector3<float>(float(i), 0, 0);
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Face");
  mesh->SetGeometryData(data.Get());
  c.Root->AttachChild(mesh.Get());
  c.Mesh = mesh.Get();
  CPointer<CMorpherControl> morpher = Named<CMorpherControl>(u"FacialMorpher5.4");
  EXPECT_EQ(mesh->AddControl(morpher.Get()), QV_OK);
  for (std::uint32_t t = 0; t < kChannels; ++t) {
    CPointer<CMorphData> target(new CMorphData);
    CBuffer<CVector3<float>> offsets;
    std::vector<CVector3<float>> dense(kVertices);
    // Every target moves one vertex, target t the vertex t modulo 4. None is all zeros, so the
    // later upgrade finds no custom slot unused and drops none of them.
    dense[t % kVertices] = CVector3<float>(0, 0, 1);
    offsets.Assign(kVertices, dense.data());
    EXPECT_EQ(target->SetVertexOffsets(offsets), QV_OK);
    EXPECT_EQ(morpher->AddMorphTarget(target.Get()), QV_OK);
  }
  AddOlderMorpherLayers(*morpher);
  c.Morpher = morpher.Get();

  CNode* hips = ObjectCast<CNode>(head->GetParent());
  c.Brow = FacialBone(u"Brow", hips);
  c.Jaw = FacialBone(u"Jaw", hips);
  c.LeftEye = FacialBone(u"LeftEye", hips);
  CNode* rightEye = FacialBone(u"RightEye", hips);
  c.Lid = FacialBone(u"UpperLid", hips);
  // 124 columns are the 60 built-in and the 64 custom slots of the older layout. The eye sets have
  // 4 columns each, the head and jaw sets 6.
  SetBones(c.Profile->BoneSet(1), {c.Brow, c.Lid}, 124);
  SetBones(c.Profile->BoneSet(2), {c.LeftEye}, 4);
  SetBones(c.Profile->BoneSet(3), {rightEye}, 4);
  SetBones(c.Profile->BoneSet(4), {head}, 6);
  // The brow is in the jaw set too, as the second bone, so its jaw poses are doubled: column 0 is
  // Pose(2). This tests that a bone found in two sets gets one blend control with the columns of
  // both.
  SetBones(c.Profile->BoneSet(5), {c.Jaw, c.Brow}, 6);
  // The lid is listed as upper and as lower eyelid bone, although it has only one blink control.
  c.Profile->UpperEyelidBlinkBoneL = {c.Lid};
  c.Profile->LowerEyelidBlinkBoneL = {c.Lid};
  c.Profile->WatchBones();

  CPointer<CBlinkControl> blink = Named<CBlinkControl>(u"AutoBlink");
  // Offset, constraint flag and target are set to values that differ from an untouched control, so
  // the test can see that each of them is carried over to the new blink control.
  blink->Offset = CQuaternion<float>(0.1f, 0.0f, 0.0f, 0.995f);
  blink->Contraint = true;
  blink->Dst = c.Brow;
  for (std::int32_t f = 0; f <= kFrames; f += 5) {
    CBlinkControl::CBlinkKey k;
    k.Time = FrameTime(f);
    k.TransitionType = Performance::BlinkType(f);
    k.TransitionStrength = Performance::BlinkStrength(f);
    k.Weight = Performance::Blink(f);
    blink->Keys.push_back(k);
  }
  EXPECT_EQ(c.Lid->AddControl(blink.Get()), QV_OK);
  c.LidBlink = blink.Get();
  return c;
}

std::vector<float> MorphWeightsAt(OlderFace& c, QVTime t, CFacialWeightObject* object) {
  // After the conversion the morpher reads its weights from the object, so the object has to be
  // brought to time t before the mesh is evaluated; otherwise the weights of an earlier time would
  // be returned. The older morpher has no object and passes null.
  if (object) {
    EXPECT_EQ(object->UpdateRts(t), QV_OK);
  }
  EXPECT_FALSE(Failed(c.Mesh->EvaluateData(t)));
  const CBuffer<float>& w = c.Morpher->GetWeights();
  // The weights are copied out because the morpher's buffer is filled again at the next
  // evaluation.
  std::vector<float> out;
  for (std::size_t i = 0; i < w.size(); ++i) out.push_back(w[i]);
  return out;
}

TEST(FacialWeightConversion, OlderFacialCharacterKeepsItsMorphWeightsAndBlinkKeys) {
  OlderFace c = MakeOlderFace();
  std::vector<std::vector<float>> before;
  for (std::int32_t f = 0; f <= kFrames; ++f) before.push_back(MorphWeightsAt(c, FrameTime(f), nullptr));
  // Two checks that the character plays at all before it is converted. Without them, a morpher
  // that gave zeros before and after would pass the comparison below.
  ASSERT_NEAR(before[7][16 + 7], Performance::Weight(7, 7), 1e-6f) << "the older morpher plays the performance";
  // Slot 8 is not divisible by 7, so its own weight is 0, and the blink layer adds its 1.0 on the
  // same channel at frame 10. The two layers are summed.
  ASSERT_NEAR(before[10][16 + 8], Performance::Weight(8, 10) + 1.0f, 1e-6f);
  const std::vector<CBlinkControl::CBlinkKey> blinkKeys = c.LidBlink->Keys;

  ConversionContext context;
  context.FrameRate = kFps;
  // Runs the whole chain, so the later facial steps that rename slots and empty morph targets are
  // covered as well. On failure the trace tells which step stopped.
  ASSERT_EQ(RunStagesForVersion(c.Root.Get(), kCharacterizeVersion, context), QV_OK) << FormatTrace(context.Trace);

  CFacialWeightObject* object = FindFacialWeightObject(c.Root.Get());
  ASSERT_NE(object, nullptr);
  for (std::int32_t f = 0; f <= kFrames; ++f) {
    // This call also updates the object to the frame, which the lookup in GetWeights() further
    // down relies on.
    const std::vector<float> after = MorphWeightsAt(c, FrameTime(f), object);
    ASSERT_EQ(after.size(), before[f].size());
    for (std::uint32_t ch = 16; ch < kChannels; ++ch) {
      const std::uint32_t slot = ch - 16;
      if (slot < 60 || slot >= kFirstCustomExpressionSlot) {
        ASSERT_NEAR(after[ch], before[f][ch], 1e-4f) << "frame " << f << ", slot " << slot;
        continue;
      }
      // The head, jaw and eye slots of the older standard set take their
      // preset names, which bones play: the weight curve keeps its keys
      // under the new name and the slot's morph target is emptied.
      ASSERT_FALSE(c.Morpher->GetMorphTarget(ch)) << "slot " << slot;
      // The object keys its weights by a hash of the name, so the preset name has to be used here;
      // the older name of the slot would no longer find an entry.
      const auto weight = object->GetWeights().find(FacialWeightNameHash(GetPresetExpressionSlotName(slot)));
      ASSERT_NE(weight, object->GetWeights().end()) << "slot " << slot;
      ASSERT_NEAR(weight->second, before[f][ch], 1e-4f) << "frame " << f << ", slot " << slot;
    }
  }

  // The eyelid's keys are the auto-blink channel's "Eyes_Blink" keys, with
  // their transitions.
  auto* blink = ObjectCast<CFacialWeightKeyControl>(object->GetWeightControl(kFacialAutoBlinkChannel));
  ASSERT_NE(blink, nullptr);
  // Seven keys are expected, as many as the eyelid control had. The type and strength checks in
  // the loop matter most at time 2000, the one key with an ease and a strength of 20.
  CPointer<CFacialWeightKeyControl::Curve> curve = blink->GetWeightCurve(0, u"Eyes_Blink");
  ASSERT_TRUE(curve && curve->GetCurve());
  ASSERT_EQ(curve->GetCurve()->GetKeyCount(), blinkKeys.size());
  for (const CBlinkControl::CBlinkKey& k : blinkKeys) {
    // Starts at -1, a value no blink key has, so an evaluation that writes nothing cannot look
    // like a match.
    float v = -1;
    ASSERT_EQ(curve->Evaluate(k.Time, v, -1), QV_OK);
    EXPECT_NEAR(v, k.Weight, 1e-4f) << k.Time;
    EXPECT_EQ(curve->GetCurve()->GetKeyTypeAt(k.Time), k.TransitionType) << k.Time;
    EXPECT_FLOAT_EQ(curve->GetCurve()->GetKeyWeightAt(k.Time), k.TransitionStrength) << k.Time;
  }
}

// Both the type and the name have to match, so null means that no layer of this type has the name.
// The checks for removed expression channels depend on that.
template <class T>
T* LayerNamed(CRTSLayerControl& face, const WString& name) {
  for (std::size_t i = 0; i < face.GetLayerCount(); ++i)
    if (auto* layer = ObjectCast<T>(face.GetLayer(i)); layer && layer->NameRef() == name) return layer;
  return nullptr;
}

// Returns null when the bone has no control of that name, or when it is not a layer control.
CRTSLayerControl* FaceLayerOf(CNode* bone) {
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (c->NameRef() == u"FaceLayer") return ObjectCast<CRTSLayerControl>(c);
  return nullptr;
}

TEST(FacialWeightConversion, BuildsTheWeightObjectAndRewiresMorpherBonesAndEyelids) {
  OlderFace c = MakeOlderFace();
  CNode* boneRoot = FindBoneRoot(c.Root.Get());
  const float fps = kFps;
  // Only this one step runs here, unlike in the test above, so names and targets are still in the
  // state before the profile upgrade.
  ASSERT_EQ(ConvertFacialMorpherToWeightChannels(c.Root.Get(), &fps), QV_OK);
  CFacialWeightObject* object = FindFacialWeightObject(c.Root.Get());
  ASSERT_NE(object, nullptr);
  // At this point the object hangs on the bone root. A later step moves it to the character, and
  // the end of this test checks that it is found there too.
  EXPECT_EQ(object->GetControlledObject(), boneRoot);

  // Channels 0, 1 and 3; the one segment layer spans the older clips.
  auto* expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel));
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->GetName(), u"FacialWeightExpressionChannel");
  EXPECT_EQ(object->GetWeightControl(2), nullptr);
  auto* shapes = object->GetWeightControl(kFacialBlendShapeChannel);
  ASSERT_NE(shapes, nullptr);
  EXPECT_FALSE(shapes->Active);
  ASSERT_EQ(expression->Keys.size(), 1u);
  EXPECT_EQ(expression->Keys[0].Time, 0);
  // The segment runs from 0 to 6000, the common span of the morpher's clip and the head root's
  // clip.
  EXPECT_EQ(expression->Keys[0].Length, FrameTime(kFrames));
  auto* segment = ObjectCast<CFacialWeightLayerControl>(expression->SourceOf(expression->Keys[0]));
  ASSERT_NE(segment, nullptr);
  EXPECT_EQ(segment->GetName(), u"Converted");
  EXPECT_NE(ObjectCast<CSingleWeightKeyControl>(segment->GetControl()), nullptr);
  ASSERT_EQ(segment->GetLayerCount(), 2u);
  EXPECT_EQ(segment->GetLayer(0)->GetName(), u"FacialWeightUserChannel");
  EXPECT_EQ(segment->GetLayer(1)->GetName(), u"FacialWeightSubExpressionChannel");
  // One weight for each of the two layers, both at full strength, so neither scales the converted
  // values.
  EXPECT_EQ(segment->GetChannelWeights(), (std::vector<float>{1.0f, 1.0f}));

  // The morpher reads the object from channel 16 on; its older layers went.
  auto* layers = ObjectCast<CMorphWeightLayerControl>(c.Morpher->GetControl());
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->GetLayerCount(), 1u);
  auto* reference = ObjectCast<CRefMorphWeightControl>(layers->GetLayer(0));
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->GetName(), u"FacialWeightMorphChannel");
  EXPECT_EQ(reference->GetWeightNameList(), DefaultExpressionWeightNames());
  EXPECT_EQ(reference->Reference.Get(), object);
  // Entry 0 of the name list drives channel 16, and the first 16 channels are not touched by the
  // weight object.
  EXPECT_EQ(layers->BeginChannel, (std::vector<std::uint32_t>{16}));

  // Bone channels: the brow carries expression columns at 0-59 and 80-143
  // and jaw columns (its second row of the jaw set) at 66-71; the expression
  // channels of the face layers are gone.
  CRTSLayerControl* browFace = FaceLayerOf(c.Brow);
  ASSERT_NE(browFace, nullptr);
  auto* brow = LayerNamed<CRtsBlendControl>(*browFace, u"FacialWeightBoneChannel");
  ASSERT_NE(brow, nullptr);
  EXPECT_EQ(brow->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(brow->WeightObject.Get(), object);
  const std::vector<CTransform<float>> targets = brow->GetBlendTargets();
  ASSERT_EQ(targets.size(), 144u);
  const struct {
    std::size_t Slot;
    float Pose;  // 0: the identity
  } expected[] = {{0, 1}, {59, 60}, {60, 0}, {66, 2}, {71, 12}, {72, 0}, {79, 0}, {80, 61}, {143, 124}};
  // The brow is bone 0 of the expression set and bone 1 of the jaw set. Slot 59 is column 59, so
  // Pose(60); slot 80 is column 60, so Pose(61); slot 71 is jaw column 5 of the second row, so 2 x
  // 6 = 12. Slots 60, 72 and 79 belong to the head and eye sets, which do not list the brow, and
  // stay at the identity.
  for (const auto& e : expected) {
    const CTransform<float> want = e.Pose == 0 ? CTransform<float>::Identity() : Pose(e.Pose);
    EXPECT_EQ(targets[e.Slot].Translate, want.Translate) << "slot " << e.Slot;
  }
  // The eye columns start at slot 72, so slot 73 is column 1 of the only row, Pose(2).
  EXPECT_EQ(LayerNamed<CRtsBlendControl>(*FaceLayerOf(c.LeftEye), u"FacialWeightBoneChannel")->GetBlendTargets()[73].Translate,
            Pose(2).Translate);
  for (CNode* bone : {c.Brow, c.Jaw, c.LeftEye, c.Lid})
    EXPECT_EQ(LayerNamed<CRTSClipControl>(*FaceLayerOf(bone), u"ExpressionChannel"), nullptr);
  // Each layer has its own key array, so removing the expression layer has to remove its array as
  // well; otherwise later layers would play with the wrong keys.
  ASSERT_EQ(FaceLayerOf(c.Brow)->GetKeyArrays().size(), FaceLayerOf(c.Brow)->GetLayerCount());

  // The eyelid blinks through the weight object now.
  CRtsBlinkControl* lid = nullptr;
  // The loop goes through the complete chain, as it has to show that no older control is left
  // anywhere and not just that a new one exists.
  for (CChainedControl* ctl = c.Lid->GetControl(); ctl; ctl = ctl->GetNextControl()) {
    EXPECT_EQ(ObjectCast<CBlinkControl>(ctl), nullptr) << "the older blink control is gone";
    if (auto* b = ObjectCast<CRtsBlinkControl>(ctl)) lid = b;
  }
  ASSERT_NE(lid, nullptr);
  EXPECT_EQ(lid->GetName(), u"FacialWeightBlinkChannel");
  EXPECT_EQ(lid->Dst.Get(), c.Brow);
  EXPECT_TRUE(lid->Contraint);
  EXPECT_FLOAT_EQ(lid->Offset.x, 0.1f);
  EXPECT_EQ(lid->WeightObject.Get(), object);

  // A second run, and a run after the object moved to the character, find it.
  EXPECT_EQ(ConvertFacialMorpherToWeightChannels(c.Root.Get(), &fps), QV_NOTHING);
  ASSERT_EQ(MoveFacialWeightObjectToCharacter(c.Root.Get()), QV_OK);
  EXPECT_EQ(ConvertFacialMorpherToWeightChannels(c.Root.Get(), &fps), QV_NOTHING);
}

// A bare character: a bone root and, when asked, a facial profile.
struct Bare {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CFacialProfile* Profile = nullptr;
};

// Gives the root and its bone root the same kind number. The curve plugin is registered here
// because the conversion makes weight curves even for a character without any facial data.
Bare MakeBare(std::uint32_t kind, bool withProfile) {
  RegisterFacialClasses();
  RegisterCurvePlugin();  // the segment layers' weight curves
  Bare b;
  b.Root = Node(u"Character", kind);
  b.Bones = Node(u"QV_BoneRoot", kind, b.Root.Get()).Get();
  if (withProfile) {
    CPointer<CFacialProfile> profile(new CFacialProfile);
    b.Root->AddCustomData(profile.Get());
    b.Profile = profile.Get();
  }
  return b;
}

TEST(FacialWeightConversion, EdgeCasesOfTheObjectAndItsSegment) {
  // At 60 frames a second a frame is 100 ticks, half of what FrameTime() uses, which matters for
  // the key count at the end of this test.
  const float fps = 60.0f;
  // Type 0x010003xx is left alone by all three steps.
  Bare unsupported = MakeBare(0x01000301u, false);
  EXPECT_EQ(ConvertFacialMorpherToWeightChannels(unsupported.Root.Get(), &fps), QV_NOTHING);
  EXPECT_EQ(AddFacialWeightBlendShapeChannel(unsupported.Root.Get()), QV_NOTHING);
  EXPECT_EQ(AddExpressionLayerWeightControls(unsupported.Root.Get()), QV_NOTHING);
  EXPECT_EQ(FindFacialWeightObject(unsupported.Root.Get()), nullptr);

  // Neither morpher nor profile: the complete object, one segment 0 to 0,
  // and its scale from the character data.
  Bare plain = MakeBare(0x01000200u, false);
  CPointer<CCharacterData> data(new CCharacterData);
  data->ScenarioWeight = 0.5f;
  plain.Root->AddCustomData(data.Get());
  // Passing no frame rate is allowed, and with nothing to sample the step still builds every
  // channel.
  ASSERT_EQ(ConvertFacialMorpherToWeightChannels(plain.Root.Get(), nullptr), QV_OK);
  CFacialWeightObject* object = FindFacialWeightObject(plain.Root.Get());
  ASSERT_NE(object, nullptr);
  EXPECT_FLOAT_EQ(object->GetExpressionChannelScale(), 0.5f);
  auto* expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel));
  ASSERT_TRUE(expression && expression->Keys.size() == 1);
  EXPECT_EQ(expression->Keys[0].Time, 0);
  EXPECT_EQ(expression->Keys[0].Length, 0);
  ASSERT_NE(object->GetWeightControl(kFacialAutoBlinkChannel), nullptr);

  // A profile whose head root has no face layer fails after the object was
  // attached; a character without a bone root has no rig to convert.
  Bare headless = MakeBare(0x01000200u, true);
  // This head is a plain node without any controls, so the step finds the head root but no
  // "FaceLayer" on it.
  headless.Profile->HeadRoot = Node(u"Head", 0x01000200u, headless.Bones).Get();
  headless.Profile->WatchBones();
  EXPECT_EQ(ConvertFacialMorpherToWeightChannels(headless.Root.Get(), &fps), QV_E_BAD_DATA);
  // A failing step does not undo its work: the object stays on the character.
  EXPECT_NE(FindFacialWeightObject(headless.Root.Get()), nullptr);
  CPointer<CNode> rootless = Node(u"Character", 0x01000200u);
  EXPECT_EQ(ConvertFacialMorpherToWeightChannels(rootless.Get(), &fps), QV_NOTHING);

  // A last clip played forever makes the segment end at the unbounded time;
  // the sampling stops after one pass.
  Bare looping = MakeBare(0x01000200u, true);
  CRTSClipControl* channel = test::AddOlderFacialHeadRoot(looping.Root.Get(), *looping.Profile);
  CPointer<CKeyframeControl> clip(new CKeyframeControl);
  CPointer<CExpressionData> face(new CExpressionData);
  CExpressionDataKey k;
  // One key only, so the face holds 0.25 over the whole clip, wherever it is sampled.
  k.Time = 600;
  k.DefaultWeight[3] = 0.25f;
  ASSERT_EQ(face->SetKey(k), QV_OK);
  ASSERT_EQ(clip->AddControl(face.Get()), QV_OK);
  ASSERT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
  CClipKey forever = ClipAtZero(600);
  forever.Time = 1200;
  // A loop count of zero means without end. The clip itself is 600 long and starts at 1200, so one
  // pass ends at 1800.
  forever.LoopCount = 0.0f;
  ASSERT_EQ(channel->SetClipKey(forever), QV_OK);
  CPointer<CTriMesh> mesh(new CTriMesh);
  looping.Root->AttachChild(mesh.Get());
  CPointer<CMorpherControl> morpher = Named<CMorpherControl>(u"FacialMorpher5.4");
  ASSERT_EQ(mesh->AddControl(morpher.Get()), QV_OK);
  CPointer<CMorphWeightLayerControl> layers(new CMorphWeightLayerControl);
  ASSERT_EQ(layers->InsertLayer(Named<CMorphWeightClipControl>(u"ExpressionChannel").Get()), QV_OK);
  ASSERT_EQ(morpher->AddControl(layers.Get()), QV_OK);
  ASSERT_EQ(ConvertFacialMorpherToWeightChannels(looping.Root.Get(), &fps), QV_OK);
  object = FindFacialWeightObject(looping.Root.Get());
  expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel));
  ASSERT_EQ(expression->Keys.size(), 1u);
  EXPECT_EQ(expression->Keys[0].Time, 1200);
  // The length is the end minus the start, so start and length add up to the unbounded time again
  // and do not run past it.
  EXPECT_EQ(expression->Keys[0].Length, kUnboundedTime - 1200);
  auto* segment = ObjectCast<CFacialWeightLayerControl>(expression->SourceOf(expression->Keys[0]));
  // The sampled keys are in the second layer of the segment, the sub-expression channel, in its
  // first clip.
  auto* receiver = ObjectCast<CFacialWeightKeyControl>(
      ObjectCast<CFacialWeightClipControl>(segment->GetLayer(1))->Layers.at(0).Get());
  CPointer<CFacialWeightKeyControl::Curve> curve = receiver->GetWeightCurve(0, u"Brow_Raise_Outer_Right");
  ASSERT_TRUE(curve && curve->GetCurve());
  // One pass covers 1200 to 1800. At 100 ticks a frame these are frames 12 to 18, both ends
  // included, so 7 keys. Sampling up to the end of the segment would not finish in any useful
  // time.
  EXPECT_EQ(curve->GetCurve()->GetKeyCount(), 7u) << "frames 12 to 18, one pass";
  float v = 0;
  ASSERT_EQ(curve->Evaluate(0, v, -1), QV_OK);
  EXPECT_FLOAT_EQ(v, 0.25f);
}

TEST(FacialWeightConversion, RepairsOfAnExistingObject) {
  Bare b = MakeBare(0x01000200u, false);
  EXPECT_EQ(AddFacialWeightBlendShapeChannel(b.Root.Get()), QV_NOTHING) << "no object to complete";
  EXPECT_EQ(AddExpressionLayerWeightControls(b.Root.Get()), QV_NOTHING);
  CPointer<CFacialWeightObject> object = Named<CFacialWeightObject>(u"FacialWeightObject");
  // The object is put on the character itself and not on the bone root; the steps have to find it
  // in either place.
  ASSERT_EQ(b.Root->AddControl(object.Get()), QV_OK);
  // A character without the object has nothing to repair, but an object without its expression
  // channel is an error. The blend-shape step, which only adds a channel, accepts the same object
  // just below.
  EXPECT_EQ(AddExpressionLayerWeightControls(b.Root.Get()), QV_E_BAD_DATA) << "no expression channel";

  // Without a key control the blend-shape channel has no names; with one
  // it takes that control's names. A second run finds it.
  ASSERT_EQ(AddFacialWeightBlendShapeChannel(b.Root.Get()), QV_OK);
  auto* shapes = ObjectCast<CFacialWeightKeyControl>(object->GetWeightControl(kFacialBlendShapeChannel));
  ASSERT_NE(shapes, nullptr);
  EXPECT_FALSE(shapes->Active);
  EXPECT_TRUE(shapes->GetWeightNameList().empty());
  EXPECT_EQ(AddFacialWeightBlendShapeChannel(b.Root.Get()), QV_NOTHING);

  // Segment layers without a weight control get one that holds 1.0; a
  // layer that has a chain, and keys naming no clip, are left alone.
  CPointer<CFacialWeightClipControl> expression = Named<CFacialWeightClipControl>(u"FacialWeightExpressionChannel");
  ASSERT_EQ(object->SetWeightControl(kFacialExpressionChannel, expression.Get()), QV_OK);
  CPointer<CFacialWeightLayerControl> bare(new CFacialWeightLayerControl), kept(new CFacialWeightLayerControl);
  CPointer<CSingleWeightKeyControl> own;
  // Made with two channels, while the step adds controls with one, so the two cannot be confused.
  ASSERT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(own, 2), QV_OK);
  ASSERT_EQ(kept->AddControl(own.Get()), QV_OK);
  ASSERT_EQ(expression->InsertClip(bare.Get(), false), QV_OK);
  ASSERT_EQ(expression->InsertClip(kept.Get(), false), QV_OK);
  // Clip 7 does not exist. The step has to pass over this key and still answer QV_OK.
  for (std::int32_t id : {0, 1, 7}) {
    CMotionClipKey key;
    key.Time = id * 1000;
    key.ClipID = id;
    ASSERT_EQ(expression->SetMotionClipKey(key), QV_OK);
  }
  ASSERT_EQ(AddExpressionLayerWeightControls(b.Root.Get()), QV_OK);
  auto* added = ObjectCast<CSingleWeightKeyControl>(bare->GetControl());
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(added->GetChannelCount(), 1u);
  float v = 0;
  ASSERT_EQ(added->GetChannelCurve(0)->Evaluate(0, v, -1), QV_OK);
  EXPECT_FLOAT_EQ(v, 1.0f);
  // The layer keeps its own control at the head of the chain and nothing is hung behind it, so its
  // weight is not applied twice.
  EXPECT_EQ(kept->GetControl(), own.Get());
  EXPECT_EQ(own->GetNextControl(), nullptr);
}

}  // namespace
}  // namespace QV::Convert
