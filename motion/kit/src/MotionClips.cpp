/*
 * Looks up, builds and edits the motion clips that hang on scene nodes through layered transform
 * controls. A node's root channel layer holds a keyframed transform as layer 0 and a clip channel
 * as layer 1; each clip key on that channel points to a source. A source is again a layer control,
 * with its editable motion layers nested in layer 0 and the sub-motion control in layer 1. Most
 * lookups run from node to channel, from time to clip key, then from key to source, and hand back
 * a status with the found object in an out parameter. The last functions convert world transforms
 * to node-local ones and combine the values of stacked layers.
 */
#include "qv/motion/MotionClips.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/character/AnimationLayerData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/object/ObjectList.h"
#include "qv/object/UniqueName.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Two rules depend on this name: a clip search starts below such a node when it is the first
// child, and the node itself is refused a root channel layer.
const WString kPivotName = u"_Object_Pivot_Node_";

CNode* NamedNodeOfList(const CObjectList& list, const WString& name) {
  return ObjectCast<CNode>(list.FindObject(&name, &CNode::Rtti(), true));
}

// The clip key's span on the channel's timeline, both ends inclusive.
bool KeyCovers(const CMotionClipControl& channel, std::size_t index, QVTime time) {
  // The index is not checked here, so the caller must pass one that is valid for Keys.
  const CMotionClipKey& k = channel.Keys[index];
  return time >= k.Time && time <= MotionClipKeyEnd(channel, k);
}

// The local transform of a control at a time: a key control evaluates its
// keys, any other control is updated there.
Result SampleLocal(CRTSControl& control, QVTime time, CTransform<float>& out) {
  // Evaluating keys writes straight to out. The other path updates the control itself and then
  // copies Local, so Local may be read only after the update has succeeded.
  if (auto* keys = ObjectCast<CKeyframeInterface>(&control)) return keys->Evaluate(time, out);
  QV_TRY(control.UpdateRts(time));
  out = control.Local;
  return QV_OK;
}

// End of a control's keys in played time: the last key time divided by the playback rate. A last
// key at 4800 with Frequency 2 ends at 2400. A zero Frequency counts as 1, which avoids a division
// by zero.
QVTime SourceEnd(const CControl& control) {
  const float f = control.Frequency != 0.0f ? control.Frequency : 1.0f;
  return RoundTicks(static_cast<float>(control.GetLastKeyTime()) / f);
}

// Shared by the clip key setters below. The range test comes before the write, and the channel is
// marked modified only when a key was really written.
Result SetKeyField(CMotionClipControl& channel, std::size_t key, auto&& write) {
  if (key >= channel.Keys.size()) return QV_E_RANGE;
  write(channel.Keys[key]);
  channel.SetModified(true);
  return QV_OK;
}

}  // namespace

// Length of one pass through the clip as played. A clip length of 3200 at Frequency 2 gives 1600;
// a Frequency of 0 is read as 1.
QVTime MotionClipLoopSpan(const CMotionClipControl& channel, const CMotionClipKey& key) {
  const float f = key.Frequency != 0.0f ? key.Frequency : 1.0f;
  return RoundTicks(static_cast<float>(channel.GetClipLength(key, nullptr)) / f);
}

// A LoopCount near zero means the key never ends. Otherwise the passes are added to the start:
// Time 1600, a span of 3200 and LoopCount 1.5 give 1600 + 4800 = 6400. The sum is formed in 64
// bits before TickSum turns it into a time.
QVTime MotionClipKeyEnd(const CMotionClipControl& channel, const CMotionClipKey& key) {
  if (std::fabs(key.LoopCount) < 1e-5f) return kUnboundedTime;
  const QVTime one = MotionClipLoopSpan(channel, key);
  return TickSum(std::int64_t(key.Time) + static_cast<std::int64_t>(static_cast<float>(one) * key.LoopCount));
}

// Finding no root still returns QV_OK, so callers must test root for null as well as the result.
// With flag 0x80 the first root is taken without looking at names, and kind keeps its default.
Result SelectMotionRoot(CStream& stream, std::uint32_t flags, CNode*& root, std::uint32_t& kind) {
  root = nullptr;
  kind = MRK_BONE_TRANSFER;
  CBase* first = stream.GetRootNodeCount() > 0 ? stream.GetRootNode(0) : nullptr;
  if (flags & 0x80) {
    root = ObjectCast<CNode>(first);
    return QV_OK;
  }
  // This test has to precede the plain node test below. In a two-root stream the first root may be
  // a node too, and it would then win over the user layer root.
  if (stream.GetRootNodeCount() == 2) {
    auto* second = ObjectCast<CNode>(stream.GetRootNode(1));
    if (second != nullptr && second->NameRef() == u"QV_MotionWithUserLayerFileRoot") {
      root = second;
      kind = MRK_USER_LAYER;
      return QV_OK;
    }
  }
  if (auto* node = ObjectCast<CNode>(first)) {
    root = node;
    return QV_OK;
  }
  // Inside a list the user layer name is tried before the plain one, and only the former changes
  // kind. If neither name is found, root ends up null.
  if (auto* list = ObjectCast<CObjectList>(first)) {
    if (CNode* layered = NamedNodeOfList(*list, u"QV_MotionWithUserLayerFileRoot")) {
      root = layered;
      kind = MRK_USER_LAYER;
      return QV_OK;
    }
    root = NamedNodeOfList(*list, u"QV_MotionFileRoot");
  }
  return QV_OK;
}

namespace {

// Both hands must resolve; a character with only one of them counts as having none. The outputs
// are meaningful only when this returns true.
bool HandsOf(CNode* character, CNode*& left, CNode*& right) {
  if (character == nullptr || !IsSupportedCharacterType(character)) return false;
  left = GetCatalogHikBoneNode(character, 11);
  right = GetCatalogHikBoneNode(character, 14);
  return left != nullptr && right != nullptr;
}

// Compares by name, not by pointer, so a node of another hierarchy matches if a bone below this
// hand has the same name. The hand itself is left out.
bool NameBelow(CNode* hand, const WString& name) {
  std::vector<CNode*> nodes;
  CollectObjectNodes(hand, nodes);
  for (CNode* n : nodes)
    if (n != hand && n->NameRef() == name) return true;
  return false;
}

}  // namespace

bool IsHandChildBone(CNode* character, const CNode* node) {
  CNode *left = nullptr, *right = nullptr;
  if (node == nullptr || !HandsOf(character, left, right)) return false;
  return NameBelow(left, node->NameRef()) || NameBelow(right, node->NameRef());
}

bool IsHandBone(CNode* character, const CNode* node) {
  CNode *left = nullptr, *right = nullptr;
  if (node == nullptr || !HandsOf(character, left, right)) return false;
  return node->NameRef() == left->NameRef() || node->NameRef() == right->NameRef();
}

// ---------------------------------------------------------------- channels

Result GetMotionChannel(const CNode* node, CMotionClipControl*& out) {
  out = node != nullptr ? FindMotionChannel(node) : nullptr;
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// The lookup by name runs only when the node has no root channel layer. If that layer exists but
// its layer 1 is not a clip control, the call fails without trying the name.
Result GetMotionClipChannel(const CNode* node, CRTSClipControl*& out) {
  out = nullptr;
  if (node == nullptr) return QV_E_BAD_DATA;
  CRTSLayerControl* layer = nullptr;
  if (Succeeded(FindRootChannelLayer(node, layer))) {
    out = ObjectCast<CRTSClipControl>(layer->GetLayer(1));
  } else {
    const WString name = u"MotionChannel";
    // The static cast relies on FindChannel honouring the kind passed to it.
    out = static_cast<CRTSClipControl*>(FindChannel(node, &name, rtti::CRTSClipControl));
  }
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Unlike GetMotionClipChannel this has no lookup by name, so a channel attached outside a root
// channel layer is reported as bad data.
Result GetLayeredMotionChannel(const CNode* node, CMotionClipControl*& out) {
  out = nullptr;
  CRTSLayerControl* layer = nullptr;
  if (node == nullptr || Failed(FindRootChannelLayer(node, layer))) return QV_E_BAD_DATA;
  out = ObjectCast<CMotionClipControl>(layer->GetLayer(1));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result FindClipKeyIndexAtTime(const CMotionClipControl& channel, QVTime time, std::size_t& index) {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  // States below CS_AFTER_LAST yield no usable key. A time past the last key still gets through,
  // which is why the span is checked next: a key covering 1600 to 6400 accepts 6400 and rejects
  // 6401.
  if (channel.FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
  if (!KeyCovers(channel, current, time)) return QV_E_BAD_DATA;
  index = current;
  return QV_OK;
}

Result FindClipAtTime(const CMotionClipControl& channel, QVTime time, CRTSLayerControl*& source) {
  source = nullptr;
  std::size_t index = 0;
  QV_TRY(FindClipKeyIndexAtTime(channel, time, index));
  return GetClipSourceOfKey(channel, index, source);
}

// An index past the end and a source that is not a layer control both give QV_E_BAD_DATA with
// source set to null.
Result GetClipSourceOfKey(const CMotionClipControl& channel, std::size_t key, CRTSLayerControl*& source) {
  source = key < channel.Keys.size() ? ObjectCast<CRTSLayerControl>(channel.SourceOf(channel.Keys[key])) : nullptr;
  return source != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GetSubMotionKeyframeControl(const CRTSLayerControl& source, CKeyframeInterface*& out) {
  out = ObjectCast<CKeyframeInterface>(source.GetLayer(1));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Accepts whatever control sits in the sub-motion slot, while GetSubMotionKeyframeControl also
// demands the key interface.
Result GetSubMotionControl(const CRTSLayerControl& source, CRTSControl*& out) {
  out = source.GetLayer(1);
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// The bits of mode above the low twelve choose which nodes are searched, and bit 0 chooses the
// kind of source. Mode 0x4001 searches the descendants for layer controls. The high part must
// equal one of the listed values exactly; a combination such as 0x5000 returns QV_NOTHING. On
// success sourceIndex counts within Layers of the channel that matched.
Result FindMotionClipByName(CNode* node, const WString& name, std::uint32_t mode, std::int32_t& sourceIndex,
                            QVTime& length) {
  sourceIndex = -1;
  length = 0;
  if (node == nullptr || node->GetChildCount() == 0) return QV_E_FAIL;
  std::vector<CNode*> set;
  const std::uint32_t high = mode & ~0xFFFu;
  if (high == 0x1000u) {
    if (CNode* bind = FindMotionBindNode(node)) set.push_back(bind);
  } else if (high == 0x4000u || high == 0x8000u || high == 0x10000u) {
    CNode* start = node;
    if (auto* first = ObjectCast<CNode>(node->GetChild(0)); first != nullptr && first->NameRef() == kPivotName)
      start = first;
    std::vector<CSpatial*> found;
    start->FindChildren(found, nullptr, &CNode::Rtti(), true);
    // Keeps the order in which nodes were found and drops repeats, so the first match stays
    // predictable.
    for (CSpatial* s : found)
      if (auto* n = ObjectCast<CNode>(s); n != nullptr && std::find(set.begin(), set.end(), n) == set.end())
        set.push_back(n);
  } else {
    return QV_NOTHING;
  }
  const std::uint32_t type = node->GetCustomIdType();
  for (CNode* n : set) {
    if (n->GetCustomIdType() != type) continue;
    CMotionClipControl* channel = nullptr;
    // A node of the right type without a motion channel ends the whole search with an error; only
    // nodes of another type are skipped.
    QV_TRY(GetMotionChannel(n, channel));
    for (std::size_t i = 0; i < channel->Layers.size(); ++i) {
      CControl* c = channel->Layers[i].Get();
      if (c == nullptr || c->NameRef() != name) continue;
      const bool kind = (mode & 1u) ? c->IsKindOf(rtti::CRTSLayerControl) : c->IsKindOf(rtti::CKeyframeInterface);
      if (!kind) continue;
      sourceIndex = static_cast<std::int32_t>(i);
      length = SourceEnd(*c);
      return QV_OK;
    }
  }
  return QV_NOTHING;
}

// Only sources that a clip key refers to count as taken names. Without a motion channel there is
// nothing to clash with, so the name comes back unchanged.
WString MakeUniqueClipName(const CNode* node, const WString& name) {
  CMotionClipControl* channel = nullptr;
  if (Failed(GetMotionChannel(node, channel))) return name;
  std::vector<const CBase*> sources;
  for (const CMotionClipKey& k : channel->Keys)
    if (const CControl* s = channel->SourceOf(k)) sources.push_back(s);
  return MakeUniqueName(sources, name, MakeNumberedName, SplitNumberedName);
}

// ---------------------------------------------------------------- layers

Result CreateCurveRtsControl(CPointer<CPluginRTSControl>& out, std::int32_t rtsFlag) {
  // out is filled before the class lookup, so it can be non-null after a failure. Judge success by
  // the result, not by the pointer.
  out.Reset(new (std::nothrow) CPluginRTSControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  const CClassDesc* desc = CClassFactory::Instance().GetClassDescByName(u"CurveRTSControl", WString());
  if (desc == nullptr) return QV_E_BAD_DATA;
  return out->CreatePluginControl(desc, rtsFlag);
}

Result CreateRootChannelLayer(CPointer<CRTSLayerControl>& out) {
  CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
  CPointer<CMotionClipControl> clips(new (std::nothrow) CMotionClipControl);
  CPointer<CRTSLayerControl> layer(new (std::nothrow) CRTSLayerControl);
  if (!keys || !clips || !layer) return QV_E_OUT_OF_MEMORY;
  keys->SlaveMode = SM_IDENTITY_LOCAL;
  keys->SetModified(true);
  keys->SetName(u"TransformChannel");
  clips->SetName(u"MotionChannel");
  layer->SetName(u"RootChannelLayer");
  // Insertion order matters: the transform keys go in first and the clips second, because the
  // channel lookups read the clips from layer 1.
  QV_TRY(layer->InsertLayer(keys.Get()));
  QV_TRY(layer->InsertLayer(clips.Get()));
  // Both layers get full weight from time 0.
  QV_TRY(layer->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR));
  QV_TRY(layer->SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR));
  // Assigned last, so a failure in any step above leaves the caller's pointer as it was.
  out = layer;
  return QV_OK;
}

bool CarriesRootChannelLayer(const CNode* node) {
  // The class must be exactly CNode; objects of derived classes are refused.
  if (node == nullptr || &node->GetRtti() != &CNode::Rtti() || node->NameRef() == kPivotName) return false;
  const std::uint32_t category = node->GetCustomIdCategory();
  return category == kCharacterCategory || category == 0x02000000u || category == 0x03000000u ||
         node->IsCustomIdType(0x05000100u);
}

// Can be called repeatedly: a node that already has the layer returns QV_NOTHING and is not
// changed. Whether the node qualifies is not tested here; CarriesRootChannelLayer answers that.
Result EnsureRootChannelLayer(CNode* node) {
  if (node == nullptr) return QV_E_INVALID_ARG;
  CRTSLayerControl* existing = nullptr;
  if (Succeeded(FindRootChannelLayer(node, existing))) return QV_NOTHING;
  CPointer<CRTSLayerControl> layer;
  QV_TRY(CreateRootChannelLayer(layer));
  return node->AddControl(layer.Get());
}

// Swaps the sub-motion control for a key control (kind 0) or a curve control (kind 1) by sampling
// the old one at each frame. withTranslation matters only for kind 1. A control already of the
// wanted class gives QV_NOTHING, even if its translation setting differs, and other kinds change
// nothing.
Result SetSubMotionControlKind(CRTSLayerControl& source, bool withTranslation, float frameRate, std::int32_t kind) {
  CRTSControl* old = source.GetLayer(1);
  if (old == nullptr) return QV_E_BAD_DATA;
  CPointer<CRTSControl> fresh;
  CKeyframeInterface* keys = nullptr;
  if (kind == 0) {
    if (&old->GetRtti() == &CKeyframeControl::Rtti()) return QV_NOTHING;
    CPointer<CKeyframeControl> control(new (std::nothrow) CKeyframeControl);
    if (!control) return QV_E_OUT_OF_MEMORY;
    keys = control.Get();
    fresh.Reset(control.Get());
  } else if (kind == 1) {
    if (&old->GetRtti() == &CPluginRTSControl::Rtti()) return QV_NOTHING;
    CPointer<CPluginRTSControl> control;
    QV_TRY(CreateCurveRtsControl(control, withTranslation ? RT_ONLY : R_ONLY));
    keys = control.Get();
    // fresh holds its own reference before control goes out of scope, which keeps the raw keys
    // pointer valid for the loop below.
    fresh.Reset(control.Get());
  } else {
    return QV_OK;
  }
  fresh->SlaveMode = SM_DEFAULT_BASIS;
  fresh->SetModified(true);
  fresh->SetName(u"SubMotionChannel");
  const float rate = EffectiveFrameRate(frameRate);
  const QVTime end = SourceEnd(*old);
  const std::int32_t last = FrameOfTime(end, rate);
  // The last frame is included, so an end that falls on frame 30 produces 31 keys, 0 to 30.
  for (std::int32_t i = 0; i <= last; ++i) {
    const QVTime t = TimeOfFrame(i, rate);
    CTransform<float> value;
    QV_TRY(SampleLocal(*old, t, value));
    QV_TRY(keys->SetKeyAt(t, value, TT_NONE, 50.0f));
  }
  // The old control stays in place until all samples are written, so a failed sample leaves the
  // source as it was.
  return source.SetLayerAt(1, fresh.Get());
}

CRTSLayerControl* GetMotionSourceLayers(const CRTSLayerControl& source) {
  return ObjectCast<CRTSLayerControl>(source.GetLayer(0));
}

// Appends to out without clearing it, and the final test looks at the whole vector, so pass in an
// empty one. Layers without the key interface are skipped, so positions in out need not equal
// layer indexes.
Result CollectMotionLayerControls(const CRTSLayerControl& source, std::vector<CKeyframeInterface*>& out) {
  CRTSLayerControl* inner = GetMotionSourceLayers(source);
  if (inner == nullptr) return QV_E_BAD_DATA;
  try {
    for (std::size_t i = 0; i < inner->GetLayerCount(); ++i)
      if (auto* k = ObjectCast<CKeyframeInterface>(inner->GetLayer(i))) out.push_back(k);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return out.empty() ? QV_E_BAD_DATA : QV_OK;
}

CSingleWeightKeyControl* FindSingleWeightKeyControl(const CControl* object) {
  if (object == nullptr) return nullptr;
  return static_cast<CSingleWeightKeyControl*>(FindControlOfKind(object, rtti::CSingleWeightKeyControl));
}

// Walks the linked list of custom data; the first entry of the right kind wins.
CAnimationLayerControlData* FindAnimationLayerControlData(const CControl* source) {
  if (source == nullptr) return nullptr;
  for (CCustomData* d = source->GetCustomData(); d != nullptr; d = d->GetNext())
    if (auto* data = ObjectCast<CAnimationLayerControlData>(d)) return data;
  return nullptr;
}

Result GetClipLayerData(const CNode* node, std::size_t key, CAnimationLayerControlData*& out) {
  out = nullptr;
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  CRTSLayerControl* source = nullptr;
  QV_TRY(GetClipSourceOfKey(*channel, key, source));
  out = FindAnimationLayerControlData(source);
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// A time that no clip covers is not an error here and gives QV_NOTHING. In that case out is not
// written, so check for QV_OK before using it.
Result FindClipLayerData(const CNode* node, QVTime time, CAnimationLayerControlData*& out) {
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  std::size_t index = 0;
  if (Failed(FindClipKeyIndexAtTime(*channel, time, index))) return QV_NOTHING;
  return GetClipLayerData(node, index, out);
}

Result GetEditedMotionControl(const CRTSLayerControl& source, std::int32_t layerIndex, bool useSubMotion,
                              CKeyframeInterface*& out) {
  out = nullptr;
  if (useSubMotion) {
    out = ObjectCast<CKeyframeInterface>(source.GetLayer(1));
  } else if (CRTSLayerControl* inner = GetMotionSourceLayers(source);
             inner != nullptr && static_cast<std::uint32_t>(layerIndex) < inner->GetLayerCount()) {
    out = ObjectCast<CKeyframeInterface>(inner->GetLayer(static_cast<std::size_t>(layerIndex)));
  }
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// ---------------------------------------------------------------- clip keys and layers

Result SetClipKeyLoopCount(CMotionClipControl& channel, std::size_t key, float value) {
  // A value near zero makes the clip unbounded, because MotionClipKeyEnd reads it that way.
  return SetKeyField(channel, key, [&](CMotionClipKey& k) { k.LoopCount = value; });
}
Result SetClipKeyFrequency(CMotionClipControl& channel, std::size_t key, float value) {
  return SetKeyField(channel, key, [&](CMotionClipKey& k) { k.Frequency = value; });
}
Result SetClipKeyLength(CMotionClipControl& channel, std::size_t key, QVTime value) {
  return SetKeyField(channel, key, [&](CMotionClipKey& k) { k.Length = value; });
}
Result SetClipKeyReverse(CMotionClipControl& channel, std::size_t key, bool value) {
  return SetKeyField(channel, key, [&](CMotionClipKey& k) { k.Reverse = value; });
}
Result SetClipKeyTimeWarpType(CMotionClipControl& channel, std::size_t key, std::int32_t value) {
  return SetKeyField(channel, key, [&](CMotionClipKey& k) { k.TimeWarpType = value; });
}

Result SetSubMotionLayer(CRTSLayerControl& source, CRTSControl* control) { return source.SetLayerAt(1, control); }

// Works on exactly three layers: layer 1 fades out while layer 2 fades in, and layer 0 is not
// touched. Fewer layers give QV_NOTHING, more give QV_E_BAD_DATA.
Result SetSubLayerCrossFade(CRTSLayerControl& layer) {
  if (layer.GetLayerCount() < 3) return QV_NOTHING;
  if (layer.GetLayerCount() > 3) return QV_E_BAD_DATA;
  // Old weight keys go first, so running this again after the clip has moved leaves none of the
  // earlier fade behind.
  QV_TRY(layer.ClearLayerKeys(1));
  QV_TRY(layer.ClearLayerKeys(2));
  QV_TRY(layer.SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR));
  QV_TRY(layer.SetLayerWeightKey(2, 0, 0.0f, false, TT_LINEAR));
  auto* gesture = ObjectCast<CRTSClipControl>(layer.GetLayer(2));
  // With no clip to fade to, the two keys just set remain: layer 1 at full weight and layer 2 at
  // none.
  if (gesture == nullptr || gesture->Keys.empty()) return QV_OK;
  const QVTime b = gesture->Keys.front().Time;
  // The fade starts TransitionRange before the first clip key, but not before 0. A key at 4800
  // with a range of 800 holds the weights until 4000 and has them swapped at 4800.
  const QVTime c = std::max<QVTime>(TickSum(std::int64_t(b) - gesture->Keys.front().TransitionRange), 0);
  // When no room is left for a fade, the opening keys stay at 0 and the weights jump at b with a
  // step instead of a ramp.
  const QVTime d = c == b ? 0 : c;
  const std::int32_t type = c == b ? TT_STEP : TT_LINEAR;
  QV_TRY(layer.SetLayerWeightKey(1, d, 1.0f, false, TT_LINEAR));
  QV_TRY(layer.SetLayerWeightKey(2, d, 0.0f, false, TT_LINEAR));
  QV_TRY(layer.SetLayerWeightKey(1, b, 0.0f, false, type));
  return layer.SetLayerWeightKey(2, b, 1.0f, false, type);
}

Result GetMotionClipSourceAtTime(const CNode* node, QVTime time, CRTSLayerControl*& source) {
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  std::size_t index = 0;
  QV_TRY(FindClipKeyIndexAtTime(*channel, time, index));
  return GetClipSourceOfKey(*channel, index, source);
}

// ---------------------------------------------------------------- world to local

Result WorldMatrixToLocal(const CNode* node, const CMatrix4<float>& world, CTransform<float>& out, QVTime time) {
  CMatrix4<float> m = world;
  if (node != nullptr) {
    // A node that follows a link (or turntable) object at the time is local
    // to that object's space, else to its parent's.
    QVTime local = 0;
    CControl* link = GetLinkControlAtTime(node, time, local, false);
    // The turntable is asked only when no link applies, so a link takes precedence.
    if (link == nullptr) link = GetTurntableControlAtTime(node, time, local, false);
    if (const auto* follow = ObjectCast<CLinkControl>(link))
      follow->RemoveLinkSpace(m);
    else if (const CSpatial* parent = node->GetParent())
      RemoveParentWorld(m, parent, node->Inherited);
  }
  // A matrix that cannot be split into a transform yields identity, and the result is still QV_OK.
  // A null node skips the space change, so out is then the world transform itself.
  if (Failed(CTransform<float>::FromMatrix(out, m))) out = CTransform<float>::Identity();
  return QV_OK;
}

// Turns a world matrix into the value for one layer of the root channel layer: first into
// node-local space, then through ExtractLayerValue. QV_NOTHING means the node has no root channel
// layer; other non-failing results are folded into QV_OK to keep that distinct.
Result LocalRtsUnderUpperLayers(CNode* node, std::size_t layer, QVTime time, const CMatrix4<float>& world,
                                CTransform<float>& out) {
  CRTSLayerControl* layers = nullptr;
  if (Failed(FindRootChannelLayer(node, layers))) return QV_NOTHING;
  QV_TRY(WorldMatrixToLocal(node, world, out, time));
  const Result r = layers->ExtractLayerValue(layer, time, out);
  return Failed(r) ? r : QV_OK;
}

// value is both input and output: it arrives as the transform up to the given layer and gains each
// active layer above it. For the topmost layer the loop does not run and value stays as passed. If
// an update fails midway, value already contains the layers handled before it.
Result ComposeLayersAbove(CRTSLayerControl& layers, std::size_t layer, QVTime time, CTransform<float>& value) {
  std::vector<float> weights, constraints;
  // Weights are read at the time scaled by the layer control's Frequency (1600 at Frequency 2
  // reads 3200), while the layers below are updated with the unscaled time.
  layers.EvaluateWeightsAt(RoundTicks(static_cast<float>(time) * layers.Frequency), weights, constraints);
  for (std::size_t i = layer + 1; i < layers.GetLayerCount() && i < weights.size(); ++i) {
    CRTSControl* above = layers.GetLayer(i);
    if (above == nullptr || weights[i] == 0.0f || !above->Active) continue;
    QV_TRY(above->UpdateRts(time));
    CTransform<float> id = CTransform<float>::Identity();
    // Copying the sign makes the blend start from an identity of the same sign as the layer, so
    // only the other parts are weighted.
    id.Sign = above->Local.Sign;
    const CTransform<float> w = std::fabs(weights[i] - 1.0f) < 1e-5f ? above->Local
                                                                      : InterpolateTransform(id, above->Local, weights[i]);
    // Rotation products depend on order, so layers must be applied from low to high with the upper
    // one on the right. Translations are simply added, and scales multiply per axis: 1.5 under a
    // layer scale of 2 gives 3.
    value.Stretch = value.Stretch * w.Stretch;
    value.Rotate = value.Rotate * w.Rotate;
    value.Translate = value.Translate + w.Translate;
    value.Scale = CVector3<float>(value.Scale.x * w.Scale.x, value.Scale.y * w.Scale.y, value.Scale.z * w.Scale.z);
  }
  return QV_OK;
}

}  // namespace QV
