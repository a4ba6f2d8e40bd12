// The facial weight object of an older character and its channels: the
// expression channel of segment layers, the auto-blink and blend-shape
// channels; the older facial animation moved into their weight curves; the
// facial morphers, bones and eyelids rewired to read the object; and the two
// repairs of weight objects that content already had.
#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "FacialConversion.h"
#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/CharacterData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/ExpressionData.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/foundation/FrameTime.h"

namespace QV::Convert {
namespace {

// Builds a facial weight object on the bone root and moves the older facial animation into it.
// ConvertFacialMorpherToWeightChannels drives the work: it measures the time span, creates the
// channels, samples the old clips into curves, then points morphers, face bones and eyelids at the
// object. The segment list carries the source channel, the span and the new channels from step to
// step. Keys must be read before the old layers and controls are removed, since these are their
// source. The last two functions complete weight objects that already exist.
constexpr std::uint32_t kBlinkSlot = 8;  // "Eyes_Blink"
constexpr std::int32_t kEndBeforeEverything = -1073741826;

// The caller picks the code reported when the allocation fails, and a null name leaves the object
// unnamed.
template <class T>
Result Make(CPointer<T>& out, const char16_t* name, Result onFailure = QV_E_OUT_OF_MEMORY) {
  out.Reset(new (std::nothrow) T);
  if (!out) return onFailure;
  if (name != nullptr) out->SetName(name);
  out->SetModified(true);
  return QV_OK;
}

// A facial weight key control with the 144 slot names and their curves.
Result MakeSlotWeightKeys(CPointer<CFacialWeightKeyControl>& out, const char16_t* name, Result onFailure) {
  QV_TRY(Make(out, name, onFailure));
  // The names go in before the curves are built, and later steps look the curves up by these
  // names.
  out->SetWeightNames(DefaultExpressionWeightNames());
  (void)out->BuildWeightCurves();
  return QV_OK;
}

// A single-weight key control of one channel whose curve holds 1.0 at 0.
Result MakeLayerWeightControl(CPointer<CSingleWeightKeyControl>& out) {
  // A success code with a null pointer is treated like a failure, so the curve lookup below has an
  // object to work on.
  if (Failed(CSingleWeightKeyControl::CreateSingleWeightKeyControl(out, 1)) || !out) return QV_E_OUT_OF_MEMORY;
  CPointer<CSingleWeightKeyControl::Curve> curve = out->GetChannelCurve(0);
  if (!curve) return QV_E_BAD_DATA;
  return SetChannelValueAtTime(*curve, 0, 1.0f, -1);
}

// The first control of a morpher's chain: where its weight layers hang.
CControl* FirstControlOf(CMorpherControl* morpher) { return morpher ? morpher->GetControl() : nullptr; }

const WString kExpressionChannelName = u"ExpressionChannel";
const WString kAutoBlinkControlName = u"AutoBlink";

CFacialWeightKeyControl* AsFacialWeightKeyControl(CFacialWeightBaseControl* control) {
  return ObjectCast<CFacialWeightKeyControl>(control);
}

// The end of the span a clip control's keys cover, with the last end that
// is not the unbounded time (a clip played forever counts one pass).
template <class Clip>
void WidenByClips(const Clip& clip, QVTime& start, QVTime& end, QVTime& finiteEnd) {
  // A clip control without keys leaves the span untouched. Otherwise the keys are taken to be in
  // time order: the first gives the start and the last the end.
  if (clip.Keys.empty()) return;
  start = std::min(start, clip.Keys.front().Time);
  const std::size_t last = clip.Keys.size() - 1;
  const QVTime clipEnd = clip.GetClipEndTime(last);
  end = std::max(end, clipEnd);
  QVTime onePass = clipEnd;
  // Example: a last key at time 1000 with clip length 600 and Frequency 2 that plays forever gives
  // onePass 1000 + 600 / 2 = 1300, while end becomes kUnboundedTime. A Frequency of 0 counts as 1,
  // which avoids a division by zero.
  if (clipEnd == kUnboundedTime) {
    const auto& k = clip.Keys[last];
    const float f = k.Frequency != 0.0f ? k.Frequency : 1.0f;
    onePass = TickSum(std::int64_t(k.Time) + RoundTicks(static_cast<float>(clip.GetClipLength(k, nullptr)) / f));
  }
  finiteEnd = std::max(finiteEnd, onePass);
}

// Appends one segment that covers both the morpher's and the head bone's expression clips. When a
// profile is found, the head must have an "ExpressionChannel" clip control in its face layer;
// without it the content is bad data.
Result ComputeConversionSegment(CNode* root, std::vector<FacialConversionSegment>& segments) {
  QVTime start = kUnboundedTime, end = kEndBeforeEverything, finiteEnd = kEndBeforeEverything;
  if (CMorpherControl* morpher = FindFacialMorpher(root))
    if (auto* channel = FindBelow<CMorphWeightClipControl>(FirstControlOf(morpher), &kExpressionChannelName))
      WidenByClips(*channel, start, end, finiteEnd);

  FacialConversionSegment segment;
  CFacialProfile* profile = nullptr;
  if (FindConvertibleFacialProfile(root, profile) == QV_OK) {
    auto* head = ObjectCast<CNode>(profile->HeadRoot);
    CRTSLayerControl* face = head ? FindFaceLayerBelow(head) : nullptr;
    segment.SourceChannel = FindBelow<CRTSClipControl>(face, &kExpressionChannelName);
    if (!segment.SourceChannel) return QV_E_BAD_DATA;
    WidenByClips(*segment.SourceChannel, start, end, finiteEnd);
  }
  // Start still lies after end when neither source had keys. The span then becomes 0 to 0 instead
  // of keeping the two start values.
  if (start > end) start = end = finiteEnd = 0;
  segment.Start = start;
  segment.End = end;
  // Sampling stops at the last finite end: with End unbounded and one pass ending at 1300, samples
  // are taken up to 1300, while the clip keys made from Start and End still cover the whole span.
  segment.SampleEnd = std::min(end, finiteEnd);
  try {
    segments.push_back(segment);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Nests the new controls for one segment: the expression channel gets a clip whose content is a
// layer control, and that holds a user key channel and a sub-expression clip channel. The
// sub-expression channel in turn holds the key control that WriteSegmentCurves fills.
Result BuildSegmentLayer(CFacialWeightClipControl& expression, FacialConversionSegment& segment) {
  CPointer<CFacialWeightLayerControl> layer;
  QV_TRY(Make(layer, nullptr));
  QV_TRY(expression.InsertClip(layer.Get(), false));
  CPointer<CSingleWeightKeyControl> weight;
  QV_TRY(MakeLayerWeightControl(weight));
  QV_TRY(layer->AddControl(weight.Get()));

  CPointer<CFacialWeightKeyControl> user;
  QV_TRY(MakeSlotWeightKeys(user, kFacialWeightUserChannelName, QV_E_BAD_DATA));
  CPointer<CFacialWeightClipControl> sub;
  QV_TRY(Make(sub, kFacialWeightSubExpressionChannelName));
  CPointer<CFacialWeightKeyControl> receiver;
  QV_TRY(MakeSlotWeightKeys(receiver, nullptr, QV_E_BAD_DATA));
  // The length is worked out in 64 bits before TickSum brings it back to a time, so the
  // subtraction cannot overflow when End is unbounded.
  const QVTime length = TickSum(std::int64_t(segment.End) - segment.Start);
  CMotionClipKey inner;
  // The inner key starts at 0 because it is placed relative to the layer; the outer key further
  // down places the layer itself at segment.Start.
  inner.Time = 0;
  inner.Length = length;
  inner.ClipID = 0;
  (void)sub->InsertClip(receiver.Get(), false);
  (void)sub->SetMotionClipKey(inner);

  QV_TRY(layer->InsertLayer(user.Get()));
  QV_TRY(layer->InsertLayer(sub.Get()));
  // Index 0 is the user channel and 1 the sub-expression channel, following the two InsertLayer
  // calls. The size check keeps a weight from being set on a channel the layer control does not
  // have.
  for (std::size_t i = 0; i < 2; ++i) {
    if (layer->GetChannelWeights().size() <= i) return QV_E_RANGE;
    QV_TRY(layer->SetChannelWeight(i, 1.0f));
    layer->SetModified(true);
  }
  layer->SetName(segment.Name);
  layer->SetModified(true);

  CMotionClipKey placed;
  placed.Time = segment.Start;
  placed.Length = length;
  // Here the layer has already been inserted, so its index is the count minus one: with one layer
  // present the id is 0.
  placed.ClipID = static_cast<std::int32_t>(expression.Layers.size()) - 1;
  QV_TRY(expression.SetMotionClipKey(placed));
  // WriteSegmentCurves later starts from SubExpressionChannel to find the curves it writes.
  segment.UserChannel = user.Get();
  segment.SubExpressionChannel = sub.Get();
  return QV_OK;
}

Result CreateExpressionWeightChannel(CFacialWeightObject& object, std::vector<FacialConversionSegment>& segments) {
  CPointer<CFacialWeightClipControl> expression;
  QV_TRY(Make(expression, kFacialWeightExpressionChannelName));
  QV_TRY(object.SetWeightControl(kFacialExpressionChannel, expression.Get()));
  if (segments.empty()) return QV_E_INVALID_ARG;
  // The segments are changed in place: each comes back with its two channel pointers set, so the
  // caller has to pass this same list on to the sampling.
  for (FacialConversionSegment& segment : segments) QV_TRY(BuildSegmentLayer(*expression, segment));
  return QV_OK;
}

// The channel is built over the default slot names. With active false it still gets its names and
// curves, but is switched off.
Result CreateKeyChannel(CFacialWeightObject& object, std::uint32_t id, const char16_t* name, bool active) {
  CPointer<CFacialWeightKeyControl> channel;
  QV_TRY(Make(channel, name));
  QV_TRY(object.SetWeightControl(id, channel.Get()));
  channel->SetWeightNames(DefaultExpressionWeightNames());
  if (!active) {
    channel->Active = false;
    channel->SetModified(true);
  }
  (void)channel->BuildWeightCurves();
  return QV_OK;
}

// ---------------------------------------------------------------- weight curves

using Curve = CFacialWeightKeyControl::Curve;

// SlotCurves can return null entries. They are reported here as bad data at the first write, so a
// missing curve matters only when there is a key to store.
Result SetCurveValue(Curve* curve, QVTime time, float value) {
  if (curve == nullptr) return QV_E_BAD_DATA;
  return SetChannelValueAtTime(*curve, time, value, -1);
}

// The curve's key at the time takes the older key's transition (a curve
// without a key there is left as it is).
void SetCurveTransition(Curve& curve, QVTime time, std::int32_t type, float strength) {
  // The key must already exist at this time, which is why callers write the value first and the
  // transition second. The owner is marked modified only if the key was changed.
  if (!curve.GetCurve()) return;
  const ZT::RTime t = time;
  if (curve.GetCurve()->SetKeyTypeAndWeight(t, type, strength).Code == 0 && curve.GetOwner())
    curve.GetOwner()->SetModified(true);
}

// Both ends are included: 0 to 59 gives 60 curves and 66 to 71 gives 6. Without a key control the
// list has the same length but holds null curves, so the callers' indexes stay in range.
std::vector<CPointer<Curve>> SlotCurves(const CFacialWeightKeyControl* keys, std::uint32_t first, std::uint32_t last) {
  std::vector<CPointer<Curve>> curves;
  for (std::uint32_t s = first; s <= last; ++s)
    curves.push_back(keys ? keys->GetWeightCurve(0, GetExpressionSlotName(s)) : CPointer<Curve>());
  return curves;
}

// These two split one signed value over a pair of slots that take opposite directions. For -0.3,
// Negative gives 0.3 and Positive gives 0; for 0 both give 0, so at most one slot of a pair is
// raised.
float Positive(float v) { return v > 0.0f ? v : 0.0f; }
float Negative(float v) { return v < 0.0f ? -v : 0.0f; }

// Samples the old channel at the given rate into face, head and eye keys, then spreads each key
// over the slot curves of the segment's sub-expression channel.
Result WriteSegmentCurves(const FacialConversionSegment& segment, float fps) {
  auto* keys = FindBelow<CFacialWeightKeyControl>(segment.SubExpressionChannel, nullptr);
  CPointer<CExpressionData> face(new (std::nothrow) CExpressionData);
  CPointer<CExpressionHeadData> head(new (std::nothrow) CExpressionHeadData);
  CPointer<CExpressionEyeData> eyes(new (std::nothrow) CExpressionEyeData);
  if (!face || !head || !eyes) return QV_E_OUT_OF_MEMORY;
  QV_TRY(SampleExpressionRange(segment.SourceChannel, *face, *head, *eyes, segment.Start, segment.SampleEnd, fps));

  const std::vector<CPointer<Curve>> builtIn = SlotCurves(keys, 0, 59);
  const std::vector<CPointer<Curve>> custom = SlotCurves(keys, 80, 143);
  const std::vector<CPointer<Curve>> jaw = SlotCurves(keys, 66, 71);
  for (const CExpressionDataKey& k : face->Keys) {
    // Standard weights go to slots 0 to 59 and custom weights to 80 to 143, so the two count
    // constants must not exceed 60 and 64, the lengths of the curve lists.
    for (int i = 0; i < kStandardExpressionCount; ++i) QV_TRY(SetCurveValue(builtIn[i].Get(), k.Time, k.DefaultWeight[i]));
    for (int i = 0; i < kCustomExpressionCount; ++i) QV_TRY(SetCurveValue(custom[i].Get(), k.Time, k.CustomWeight[i]));
    // The order is that of slots 66 to 71. JawRotate.z and the negated JawMove.y go in with their
    // sign, the other two values are split. A JawMove.x of -0.2 writes 0 to slot 70 and 0.2 to
    // slot 71.
    const float values[6] = {k.JawRotate.z,       Negative(k.JawRotate.y), Positive(k.JawRotate.y),
                             -k.JawMove.y,        Positive(k.JawMove.x),   Negative(k.JawMove.x)};
    for (int i = 0; i < 6; ++i) QV_TRY(SetCurveValue(jaw[i].Get(), k.Time, values[i]));
  }
  const std::vector<CPointer<Curve>> turn = SlotCurves(keys, 60, 65);
  for (const CExpressionHeadKey& k : head->Keys) {
    // In slots 60 to 65 the negative side comes first in each pair: an UpDown of 5 writes 0 to
    // slot 60 and 5 to slot 61.
    const float values[6] = {Negative(k.UpDown),    Positive(k.UpDown), Negative(k.LeftRight),
                             Positive(k.LeftRight), Negative(k.Tilt),   Positive(k.Tilt)};
    for (int i = 0; i < 6; ++i) QV_TRY(SetCurveValue(turn[i].Get(), k.Time, values[i]));
  }
  const std::vector<CPointer<Curve>> look = SlotCurves(keys, 72, 79);
  for (const CExpressionEyeKey& k : eyes->Keys) {
    // Slots 72 to 75 belong to the left eye and 76 to 79 to the right, each with horizontal before
    // vertical and negative before positive.
    const float values[8] = {Negative(k.LeftEyeTurnHorizontal),  Positive(k.LeftEyeTurnHorizontal),
                             Negative(k.LeftEyeTurnVertical),    Positive(k.LeftEyeTurnVertical),
                             Negative(k.RightEyeTurnHorizontal), Positive(k.RightEyeTurnHorizontal),
                             Negative(k.RightEyeTurnVertical),   Positive(k.RightEyeTurnVertical)};
    for (int i = 0; i < 8; ++i) QV_TRY(SetCurveValue(look[i].Get(), k.Time, values[i]));
  }
  return QV_OK;
}

void CopyAutoBlinkKeysToWeightChannel(const CMorphWeightKeyControl& older, CFacialWeightKeyControl& channel) {
  // The check also makes front() below valid. The first key list is the one copied; a channel
  // without the blink curve is left as it is, without an error.
  if (older.GetKeys().empty()) return;
  CPointer<Curve> curve = channel.GetWeightCurve(0, GetExpressionSlotName(kBlinkSlot));
  if (!curve) return;
  for (const CMorphWeightKeyControl::CWeightKey& k : older.GetKeys().front()) {
    (void)SetChannelValueAtTime(*curve, k.Time, k.Weight, -1);
    SetCurveTransition(*curve, k.Time, k.TransitionType, k.TransitionStrength);
  }
}

// The morpher's older "ExpressionChannel" and "AutoBlink" layers give way to
// one reference layer over the weight object, from channel 16 on.
Result RewireFacialMorpher(CMorpherControl& morpher, CFacialWeightObject* object) {
  // A morpher without a weight layer control has nothing to rewire and is no error.
  auto* layers = FindBelow<CMorphWeightLayerControl>(FirstControlOf(&morpher), nullptr);
  if (!layers) return QV_OK;
  QV_TRY(layers->RemoveLayer(FindBelow<CMorphWeightClipControl>(layers, &kExpressionChannelName)));
  if (auto* blink = FindBelow<CMorphWeightKeyControl>(&morpher, &kAutoBlinkControlName))
    QV_TRY(layers->RemoveLayer(blink));
  CPointer<CRefMorphWeightControl> reference;
  QV_TRY(Make(reference, kFacialWeightMorphChannelName));
  reference->SetWeightNames(DefaultExpressionWeightNames());
  QV_TRY(layers->InsertLayer(reference.Get()));
  // BeginChannel runs parallel to the layers, so once the counts agree its last entry belongs to
  // the layer just inserted. Writing it without this check could shift another layer's channels.
  if (layers->BeginChannel.size() != layers->GetLayerCount()) return QV_E_RANGE;
  layers->BeginChannel.back() = kFacialMorphFirstWeightChannel;
  layers->SetModified(true);
  reference->Reference = object;
  return QV_OK;
}

// ---------------------------------------------------------------- facial bones

CRTSLayerControl* OwnFaceLayer(CBase* bone) {
  auto* node = ObjectCast<CTelra>(bone);
  if (!node || !node->GetControl()) return nullptr;
  return FindNamedControl<CRTSLayerControl>(node, kFaceLayerName, false);
}

// Returns the first layer of type T; a null name accepts a layer of that type under any name.
template <class T>
T* LayerOf(CRTSLayerControl& face, const WString* name) {
  for (std::size_t i = 0; i < face.GetLayerCount(); ++i)
    if (auto* layer = ObjectCast<T>(face.GetLayer(i)); layer && (!name || layer->NameRef() == *name)) return layer;
  return nullptr;
}

using Row = std::vector<CTransform<float>>;

// Column k of each bone's row becomes the bone's blend target of the k-th
// slot; a bone without a blend control gets one on top of its face layer.
Result BuildFacialWeightBoneChannels(CFacialWeightObject* object, const std::vector<CBase*>& bones,
                                     const std::vector<Row>& rows, const std::vector<std::uint32_t>& slots) {
  const std::vector<WString>& names = DefaultExpressionWeightNames();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    CRTSLayerControl* face = OwnFaceLayer(bones[i]);
    if (!face) return QV_E_BAD_DATA;
    // A blend control left by an earlier call is used again, so calls for the same bone add up.
    // The expression bones rely on this: one call fills slots 0 to 59, the next 80 to 143, and the
    // second keeps what the first wrote.
    CRtsBlendControl* blend = LayerOf<CRtsBlendControl>(*face, nullptr);
    std::vector<CTransform<float>> targets;
    if (blend) {
      targets = blend->GetBlendTargets();
    } else {
      CPointer<CRtsBlendControl> made;
      QV_TRY(Make(made, kFacialWeightBoneChannelName));
      made->SlaveMode = SM_IDENTITY_LOCAL;
      // The count before the insertion is the new layer's index, needed on the next lines to give
      // it full weight from time 0.
      const std::size_t index = face->GetLayerCount();
      QV_TRY(face->InsertLayer(made.Get()));
      QV_TRY(face->SetLayerWeightKey(index, 0, 1.0f, false, TT_LINEAR));
      blend = made.Get();
    }
    // Growing the list keeps the targets already there and fills new places with identity, so a
    // slot that no row covers does not move the bone.
    targets.resize(names.size(), CTransform<float>::Identity());
    const Row empty;
    const Row& row = i < rows.size() ? rows[i] : empty;
    // Columns a short row lacks keep the targets they have.
    for (std::size_t k = 0; k < slots.size() && k < row.size(); ++k)
      if (slots[k] < targets.size()) targets[slots[k]] = row[k];
    blend->SetBlendTargets(names, targets);
    blend->WeightObject = object;
    blend->SetModified(true);
  }
  return QV_OK;
}

std::vector<std::uint32_t> SlotRange(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> slots(count);
  for (std::uint32_t i = 0; i < count; ++i) slots[i] = first + i;
  return slots;
}

// Columns [from, from + count) of each bone's row of the set.
std::vector<Row> RowColumns(const CFacialProfile::CBoneSet& set, std::size_t from, std::size_t count) {
  // The result has one row per bone, empty where the table has none, so indexes keep matching
  // set.Bones. A row of 70 columns asked for 64 from column 60 yields 10.
  std::vector<Row> rows(set.Bones.size());
  for (std::size_t i = 0; i < rows.size() && i < set.TransformTable.size(); ++i) {
    const Row& row = set.TransformTable[i];
    for (std::size_t c = from; c < from + count && c < row.size(); ++c) rows[i].push_back(row[c]);
  }
  return rows;
}

// ---------------------------------------------------------------- eyelids

bool Lists(const std::vector<CBase*>& list, const CBase* object) {
  return object && std::find(list.begin(), list.end(), object) != list.end();
}

Result CopyBlinkKeysToWeightChannel(const CBlinkControl& older, CFacialWeightKeyControl& channel) {
  CPointer<Curve> curve = channel.GetWeightCurve(0, GetExpressionSlotName(kBlinkSlot));
  for (const CBlinkControl::CBlinkKey& k : older.Keys) {
    // A missing curve comes back as bad data from this call, before the next line dereferences it.
    QV_TRY(SetCurveValue(curve.Get(), k.Time, k.Weight));
    SetCurveTransition(*curve, k.Time, k.TransitionType, k.TransitionStrength);
  }
  return QV_OK;
}

// Gives an eyelid bone its own blink control with the old target, offset and constraint, while the
// keys go to the one blink curve of the shared channel. Several eyelids therefore write to the
// same curve.
Result CreateFacialWeightBlinkChannel(CFacialWeightKeyControl& channel, CFacialWeightObject* object, CNode& bone,
                                      const CBlinkControl& older) {
  CPointer<CRtsBlinkControl> blink;
  QV_TRY(Make(blink, kFacialWeightBlinkChannelName));
  (void)bone.AddControl(blink.Get());
  blink->Dst = older.Dst.Get();
  blink->Offset = older.Offset;
  blink->Contraint = older.Contraint;
  blink->SetModified(true);
  QV_TRY(CopyBlinkKeysToWeightChannel(older, channel));
  blink->WeightObject = object;
  blink->SetModified(true);
  return QV_OK;
}

// Takes a control off the chain of the object it controls; one that
// controls nothing stays where it is.
Result RemoveFromOwner(CChainedControl* control) {
  auto* owner = ObjectCast<CTelra>(control->GetControlledObject());
  return owner ? owner->RemoveControl(control) : QV_OK;
}

template <class T>
std::vector<T*> CollectNamed(CNode& root, const WString& name) {
  // The matches are gathered into a list first, so callers can take controls off their chains
  // while they walk it.
  std::vector<T*> out;
  for (T* c : CollectDistinct<T>(root, true))
    if (c->NameRef() == name) out.push_back(c);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- lookups

CMorpherControl* FindFacialMorpher(CNode* node) { return FirstInOwnObject<CMorpherControl>(node, kFacialMorpherName); }

// ---------------------------------------------------------------- the conversions

Result ConvertExpressionKeysToWeightCurves(CNode* root, CFacialWeightObject* object,
                                           std::vector<FacialConversionSegment>& segments, float fps) {
  if (!root) return QV_E_BAD_DATA;
  if (!object) return QV_E_FAIL;
  // Characters without facial morphers end here with success, and their segment curves are not
  // sampled.
  std::set<CMorpherControl*> morphers;
  QV_TRY(CollectCharacterFacialMorphers(root, morphers));
  if (morphers.empty()) return QV_OK;
  for (const FacialConversionSegment& segment : segments) QV_TRY(WriteSegmentCurves(segment, fps));

  CMorphWeightLayerControl* layers = FindBelow<CMorphWeightLayerControl>(FirstControlOf(FindFacialMorpher(root)), nullptr);
  if (!layers) return QV_E_BAD_DATA;
  // The blink keys are copied before the loop below, because RewireFacialMorpher removes the layer
  // they come from.
  if (auto* blink = FindBelow<CMorphWeightKeyControl>(layers, &kAutoBlinkControlName)) {
    CFacialWeightKeyControl* channel = AsFacialWeightKeyControl(object->GetWeightControl(kFacialAutoBlinkChannel));
    if (!channel) return QV_E_BAD_DATA;
    CopyAutoBlinkKeysToWeightChannel(*blink, *channel);
  }
  for (CMorpherControl* morpher : morphers) QV_TRY(RewireFacialMorpher(*morpher, object));
  return QV_OK;
}

Result ConvertFacialBoneChannels(CNode* root, CFacialWeightObject* object) {
  if (!root) return QV_E_BAD_DATA;
  if (!object) return QV_E_FAIL;
  // Reads the separate eye, head and jaw sets, which UpgradeFacialProfileExpressions later empties
  // into the expression set. This conversion has to come first, or their columns would not be
  // found where the calls below expect them.
  CFacialProfile* profile = nullptr;
  if (FindConvertibleFacialProfile(root, profile) != QV_OK) return QV_OK;
  const CFacialProfile::CBoneSet& viseme = profile->BoneSet(0);
  const CFacialProfile::CBoneSet& expression = profile->BoneSet(1);
  const CFacialProfile::CBoneSet& leftEye = profile->BoneSet(2);
  const CFacialProfile::CBoneSet& rightEye = profile->BoneSet(3);
  const CFacialProfile::CBoneSet& head = profile->BoneSet(4);
  const CFacialProfile::CBoneSet& jaw = profile->BoneSet(5);

  QV_TRY(BuildFacialWeightBoneChannels(object, expression.Bones, RowColumns(expression, 0, 60), SlotRange(0, 60)));
  QV_TRY(BuildFacialWeightBoneChannels(object, expression.Bones, RowColumns(expression, 60, 64), SlotRange(80, 64)));
  QV_TRY(BuildFacialWeightBoneChannels(object, leftEye.Bones, RowColumns(leftEye, 0, 4), SlotRange(72, 4)));
  QV_TRY(BuildFacialWeightBoneChannels(object, rightEye.Bones, RowColumns(rightEye, 0, 4), SlotRange(76, 4)));
  QV_TRY(BuildFacialWeightBoneChannels(object, jaw.Bones, RowColumns(jaw, 0, 6), SlotRange(66, 6)));
  QV_TRY(BuildFacialWeightBoneChannels(object, head.Bones, RowColumns(head, 0, 6), SlotRange(60, 6)));
  // The viseme bones have no expression columns to bring in. With empty rows and slots the call
  // still gives each of them a blend control over the weight object, and keeps targets set by the
  // calls above for bones in both sets.
  QV_TRY(BuildFacialWeightBoneChannels(object, viseme.Bones, {}, {}));

  // A bone may be in several sets, but its old layer can be removed only once. Without the seen
  // set, the second visit would find no "ExpressionChannel" layer and fail as bad data.
  std::vector<CBase*> bones;
  std::set<CBase*> seen;
  for (const auto* set : {&expression, &leftEye, &rightEye, &jaw, &head, &viseme})
    for (CBase* bone : set->Bones)
      if (seen.insert(bone).second) bones.push_back(bone);
  for (CBase* bone : bones) {
    CRTSLayerControl* face = OwnFaceLayer(bone);
    CRTSControl* older = face ? LayerOf<CRTSClipControl>(*face, &kExpressionChannelName) : nullptr;
    if (!older) return QV_E_BAD_DATA;
    QV_TRY(face->RemoveLayer(older));
  }
  return QV_OK;
}

// Replaces the old "AutoBlink" controls by blink controls that read the weight object. A control
// on a bone outside the four eyelid lists is removed without a replacement.
Result ConvertEyelidBlinkControls(CNode* root, CFacialWeightObject* object) {
  if (!root) return QV_E_BAD_DATA;
  if (!object) return QV_E_FAIL;
  CFacialProfile* profile = nullptr;
  if (FindConvertibleFacialProfile(root, profile) != QV_OK) return QV_OK;
  // The upper left list stands for the rest: if it is empty, the old blink controls stay
  // untouched.
  if (profile->UpperEyelidBlinkBoneL.empty()) return QV_NOTHING;
  CFacialWeightKeyControl* channel = AsFacialWeightKeyControl(object->GetWeightControl(kFacialAutoBlinkChannel));
  if (!channel) return QV_E_BAD_DATA;
  for (const char16_t* name : {u"BlinkChannel", u"BlinkLayer"})
    for (CRTSClipControl* older : CollectNamed<CRTSClipControl>(*root, name)) QV_TRY(RemoveFromOwner(older));
  for (CBlinkControl* older : CollectNamed<CBlinkControl>(*root, kAutoBlinkControlName)) {
    // Holds a reference across RemoveFromOwner, so the control outlives its removal from the
    // bone's chain.
    CPointer<CBlinkControl> keep(older);
    auto* bone = ObjectCast<CNode>(older->GetControlledObject());
    const bool eyelid = Lists(profile->UpperEyelidBlinkBoneL, bone) || Lists(profile->LowerEyelidBlinkBoneL, bone) ||
                        Lists(profile->UpperEyelidBlinkBoneR, bone) || Lists(profile->LowerEyelidBlinkBoneR, bone);
    if (eyelid) QV_TRY(CreateFacialWeightBlinkChannel(*channel, object, *bone, *older));
    QV_TRY(RemoveFromOwner(older));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- steps

Result ConvertFacialMorpherToWeightChannels(CNode* root, const float* fps) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  // An existing weight object means the character has been converted. Going on would add a second
  // object and look for old layers that are gone.
  if (FindFacialWeightObject(root)) return QV_NOTHING;
  // The weight object lives on the bone root: a node without one has no
  // facial rig to convert.
  CNode* boneRoot = DirectChildNode(root, u"QV_BoneRoot");
  if (!boneRoot) return QV_NOTHING;

  CPointer<CFacialWeightObject> object;
  QV_TRY(Make(object, kFacialWeightObjectName));
  if (auto* data = OwnCustomData<CCharacterData>(root)) {
    // The scale is taken over from ScenarioWeight. Without character data the object keeps the
    // scale it was created with.
    QV_TRY(object->SetExpressionChannelScale(data->ScenarioWeight));
    object->SetModified(true);
  }
  QV_TRY(boneRoot->AddControl(object.Get()));

  std::vector<FacialConversionSegment> segments;
  // Measured first, because the span sets the length and place of the clips that the next call
  // creates.
  QV_TRY(ComputeConversionSegment(root, segments));
  QV_TRY(CreateExpressionWeightChannel(*object, segments));
  // The blink channel has to exist before the expression and eyelid conversions below, as both
  // look it up on the object and treat a missing one as bad data.
  QV_TRY(CreateKeyChannel(*object, kFacialAutoBlinkChannel, kFacialWeightAutoBlinkChannelName, true));
  QV_TRY(CreateKeyChannel(*object, kFacialBlendShapeChannel, kFacialWeightBlendShapeChannelName, false));
  // A null, zero or negative rate falls back to kGlobalFrameRate, so the sampling gets a positive
  // rate unless that constant is not.
  const float rate = fps != nullptr && *fps > 0.0f ? *fps : kGlobalFrameRate;
  QV_TRY(ConvertExpressionKeysToWeightCurves(root, object.Get(), segments, rate));
  QV_TRY(RemoveClipLinksOfType(root, LCT_EXPRESSION));
  // Comes after the sampling, since it removes the "ExpressionChannel" layers of the bones, among
  // them the source channel if the head root is one of them.
  QV_TRY(ConvertFacialBoneChannels(root, object.Get()));
  QV_TRY(ConvertEyelidBlinkControls(root, object.Get()));
  // The object is evaluated once at time 0 after the rewiring; a result that is no failure is
  // reported as plain success.
  const Result r = object->UpdateRts(0);
  return Failed(r) ? r : QV_OK;
}

Result AddFacialWeightBlendShapeChannel(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  // Content without a weight object has none to complete.
  CFacialWeightObject* object = FindFacialWeightObject(root);
  if (!object || object->GetWeightControl(kFacialBlendShapeChannel)) return QV_NOTHING;
  std::vector<WString> names;
  // The names come from the object rather than from the default list, so names renamed or dropped
  // earlier carry over. They are read before the new channel joins the object.
  object->GetWeightNames(names);
  CPointer<CFacialWeightKeyControl> channel;
  QV_TRY(Make(channel, kFacialWeightBlendShapeChannelName));
  QV_TRY(object->SetWeightControl(kFacialBlendShapeChannel, channel.Get()));
  channel->Active = false;
  channel->SetModified(true);
  channel->SetWeightNames(names);
  (void)channel->BuildWeightCurves();
  return QV_OK;
}

Result AddExpressionLayerWeightControls(CNode* root) {
  if (root && root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  CFacialWeightObject* object = FindFacialWeightObject(root);
  if (!object) return QV_NOTHING;
  auto* expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel));
  if (!expression) return QV_E_BAD_DATA;
  for (const CMotionClipKey& key : expression->Keys) {
    auto* layer = ObjectCast<CFacialWeightLayerControl>(expression->SourceOf(key));
    // A layer that already has a control is left alone. This also covers a layer named by two
    // keys: the second visit finds the control added at the first.
    if (!layer || layer->GetControl()) continue;
    CPointer<CSingleWeightKeyControl> weight;
    QV_TRY(MakeLayerWeightControl(weight));
    (void)layer->AddControl(weight.Get());
  }
  return QV_OK;
}

}  // namespace QV::Convert
