/*
 * Plays one effector's animation from clips on a time line: evaluation picks the one or two clip
 * keys that apply at the local time, updates their source controls and leaves the result, blended
 * when there are two, in Data. While the process-wide switch is 0, a first pass over the sources'
 * third layers can end the evaluation early. A blend may also move an ankle effector in the same
 * container, so effectors are not independent of one another. The sources are held in Clip.Layers
 * and reached through the keys; binding and effector changes are passed on to them.
 */
#include "qv/ik/EffectorClipControl.h"

#include <atomic>
#include <cmath>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "IkInternal.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Shared by all effector clip controls. At 0 EvaluateRts may stop after the third-layer pass; any
// other value skips that pass.
std::atomic<std::uint8_t> g_evaluateFully{0};

// Ankle effectors that a foot's transition keeps at their T-pose distance.
constexpr std::uint32_t kKeepRightAnkle = 4;
constexpr std::uint32_t kKeepLeftAnkle = 8;

}  // namespace

// Returns the previous value, so a caller can put it back afterwards.
std::uint8_t SetEffectorClipEvaluationSwitch(std::uint8_t on) { return g_evaluateFully.exchange(on); }
std::uint8_t GetEffectorClipEvaluationSwitch() { return g_evaluateFully.load(); }

CEffectorClipControl::~CEffectorClipControl() { Clip.RemoveAllLayers(false); }

// Null for a key index past the end as well as for a source that is no effector control; callers
// must test for it.
CEffectorBaseControl* CEffectorClipControl::SourceOf(std::uint32_t key) const {
  return key < Clip.Keys.size() ? ObjectCast<CEffectorBaseControl>(Clip.SourceOf(Clip.Keys[key])) : nullptr;
}

Result CEffectorClipControl::EvaluateSource(CEffectorBaseControl& source, std::uint32_t k, QVTime x) {
  return source.UpdateRts(Clip.ToSourceTime(x, Clip.Keys[k]));
}

// False means a needed third layer is absent and Data is untouched. True means that Data was
// written or that failure holds an error, so the caller has to check failure before it reads Data.
bool CEffectorClipControl::EvaluateThirdLayers(std::int32_t code, std::uint32_t p, std::uint32_t q, QVTime xp,
                                               QVTime xq, float w, Result& failure) {
  auto third = [&](std::uint32_t k) -> CEffectorBaseControl* {
    auto* layers = ObjectCast<CEffectorLayerControl>(SourceOf(k));
    return layers != nullptr ? layers->GetLayer(2) : nullptr;
  };
  CEffectorBaseControl* a = third(p);
  // With a single clip b just repeats a, so the null test below then concerns p alone.
  CEffectorBaseControl* b = code >= CB_FADE_IN ? third(q) : a;
  if (a == nullptr || b == nullptr) return false;
  failure = a->UpdateRts(Clip.ToSourceTime(xp, Clip.Keys[p]));
  if (Failed(failure)) return true;
  if (code < CB_FADE_IN) {
    Data = a->Data;
    return true;
  }
  // Taken by value: if both keys lead to the same control, the second update overwrites its Data.
  const CEffectorData first = a->Data;
  failure = b->UpdateRts(Clip.ToSourceTime(xq, Clip.Keys[q]));
  if (Failed(failure)) return true;
  Data = LerpEffectorData(w, first, b->Data);
  return true;
}

Result CEffectorClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime c = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t p = 0, q = 0;
  float w = 0.0f;
  const std::int32_t code = CMotionClipWindows(Clip).FindClipBlend(c, p, q, w);
  auto* container = ObjectCast<CEffectorControl>(GetTopParentObject());
  const bool toWorld = ReferenceMode == DefaultTPose && container != nullptr;
  if (code == CB_NO_KEYS) {
    ResetEffectorData();
    if (toWorld) container->BoneRootToWorld(Data.T, Data.R);
    return QV_OK;
  }
  // Time since the clip's start, still to be mapped by ToSourceTime: c = 6000 with a key at 4800
  // gives 1200. Ahead of the first clip it is held at 0 instead of going negative. Both p and q
  // index Keys unchecked here, even when one clip plays, so the search must leave both valid.
  const QVTime xp = code == CB_BEFORE_FIRST ? 0 : TickSum(std::int64_t(c) - Clip.Keys[p].Time);
  const QVTime xq = TickSum(std::int64_t(c) - Clip.Keys[q].Time);
  // This pass decides whether to go on, not the final pose. If the third layer has both
  // activations at 0 the result is QV_NOTHING; with ActiveT at 0.3, say, the full evaluation below
  // runs and replaces Data.
  if (GetEffectorClipEvaluationSwitch() == 0) {
    Result failure = QV_OK;
    if (EvaluateThirdLayers(code, p, q, xp, xq, w, failure)) {
      if (Failed(failure)) return failure;
      if (Data.ActiveT == 0.0f && Data.ActiveR == 0.0f) return QV_NOTHING;
    }
  }
  CEffectorBaseControl* sp = SourceOf(p);
  // A key that names no effector control has nothing to play.
  if (sp == nullptr) {
    ResetEffectorData();
    return QV_OK;
  }
  QV_TRY(EvaluateSource(*sp, p, xp));
  if (code < CB_FADE_IN) {
    Data = sp->Data;
    if (toWorld) container->BoneRootToWorld(Data.T, Data.R);
    return QV_OK;
  }
  CEffectorData a = sp->Data;
  // Each side is converted with its own key before the blend, because the interpolation needs both
  // poses in one space. The conversion works on the copy, so the source's own Data stays as
  // evaluated.
  if (toWorld) container->BoneRootToWorldAtClipTime(a.T, a.R, c, p);
  CEffectorBaseControl* sq = SourceOf(q);
  // Without a second source the first pose stands at full weight, and the ankle rule is not
  // applied.
  if (sq == nullptr) {
    Data = a;
    return QV_OK;
  }
  QV_TRY(EvaluateSource(*sq, q, xq));
  CEffectorData b = sq->Data;
  if (toWorld) container->BoneRootToWorldAtClipTime(b.T, b.R, c, q);
  Data = LerpEffectorData(w, a, b);
  ApplyAnkleRule(q);
  return QV_OK;
}

// Places the ankle on the line from this effector through the ankle's present position, at their
// T-pose distance. It reads and overwrites another control's Data, so that control must already be
// evaluated for this time; evaluating it later would discard the change.
void CEffectorClipControl::ApplyAnkleRule(std::uint32_t q) {
  if (!(Data.ActiveT > 0.0f || Data.ActiveR > 0.0f)) return;
  const std::uint32_t attribute = Clip.Keys[q].Attribute;
  std::int32_t ankle = -1;
  // Flag and effector must match: attribute 12 has both flags set, yet effector 11 fails the first
  // test and moves ankle 1, while effector 12 moves ankle 2.
  if ((attribute & kKeepRightAnkle) && Effector == 12)
    ankle = 2;
  else if ((attribute & kKeepLeftAnkle) && Effector == 11)
    ankle = 1;
  if (ankle < 0) return;
  auto* container = ObjectCast<CEffectorControl>(GetTopParentObject());
  auto* manager = ObjectCast<CIkMan>(GetControlledObject());
  if (container == nullptr || manager == nullptr) return;
  CEffectorBaseControl* e = container->GetEffectorControl(static_cast<std::uint32_t>(ankle));
  if (e == nullptr) return;
  CVector3<float> d = e->Data.T - Data.T;
  const float length = d.Length();
  // Coinciding points give no direction; d then stays zero, which avoids a division by zero and
  // puts the ankle on this effector.
  if (length != 0.0f) d = d * (1.0f / length);
  const float distance = (manager->EffectorTPosePositions[static_cast<std::size_t>(ankle)] -
                          manager->EffectorTPosePositions[static_cast<std::size_t>(Effector)])
                             .Length();
  // With this effector at (0,0,0), the ankle at (0,4,0) and a T-pose distance of 10, d is (0,1,0)
  // and the ankle moves to (0,10,0). Its rotation R is kept.
  e->Data.T = Data.T + d * distance;
  e->Data.ActiveT = Data.ActiveT;
  e->Data.ActiveR = Data.ActiveR;
}

Result CEffectorClipControl::SetControlledObject(CTelra* object) {
  const Result own = CControl::SetControlledObject(object);
  // When the base reports QV_NOTHING the sources are not bound again.
  if (Failed(own) || own == QV_NOTHING) return own;
  const Result r = Clip.BindSources(object, QV_OK);
  return Failed(r) ? r : QV_OK;
}

// Sources must carry the same effector as the clip control; entries that are no effector controls
// are skipped.
void CEffectorClipControl::SetEffector(std::int32_t effector) {
  CEffectorBaseControl::SetEffector(effector);
  for (auto& source : Clip.Layers)
    if (auto* e = ObjectCast<CEffectorBaseControl>(source.Get())) e->SetEffector(effector);
}

// ---- object protocol

QV_IK_CLIP_CONTROL_PROTOCOL(CEffectorClipControl)

Result CEffectorClipControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CEffectorClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CEffectorBaseControl::CopyTo(target, replaced));
  // The base part is copied before this type test, so a target of another type may already be
  // changed when the error returns.
  auto* t = ObjectCast<CEffectorClipControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The sources move to the copy, as on every clip copy.
  const_cast<CClipBase<CMotionClipKey>&>(Clip).CopyClipData(t->Clip, replaced);
  return QV_OK;
}

// The read order is the stored layout: base part, source references, key count, keys, static
// flags, and one more u32 for versions up to 100.
Result CEffectorClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CEffectorBaseControl::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Clip.Layers));
  const bool legacy = StoredClassVersion(stream, rtti::CEffectorClipControl) <= 100;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (legacy) {
    // The first layout stores transform clip keys: their timing members
    // are taken over.
    QV_TRY(CheckStreamCount(stream, count, CClipKey().GetDiskSize()));
    // Keys are gathered in a local list, so a failed read leaves Clip.Keys as it was.
    std::vector<CMotionClipKey> keys;
    keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      CClipKey old;
      QV_TRY(old.Load(stream));
      CMotionClipKey k;
      k.TakeTimingFrom(old);
      keys.push_back(k);
    }
    Clip.Keys = std::move(keys);
  } else {
    QV_TRY(CheckStreamCount(stream, count, CMotionClipKey().GetDiskSize()));
    std::vector<CMotionClipKey> keys(count);
    for (CMotionClipKey& k : keys) QV_TRY(k.Load(stream));
    Clip.Keys = std::move(keys);
  }
  QV_TRY(Clip.ReadStaticFlags(stream));
  if (legacy) {
    // The value is not used, but it has to be consumed so that the stream stands behind this
    // record.
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
  }
  return QV_OK;
}

Result CEffectorClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // Base references come before the sources, the same order in which Load reads them.
  QV_TRY(CControl::ResolveReferences(stream, link));
  return ik_clip::ResolveSources<CEffectorBaseControl>(stream, link, Clip.Layers);
}

Result CEffectorClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CEffectorBaseControl::Save(stream, progress));
  return ik_clip::SaveSourcesKeysStatic(stream, Clip);
}

void CEffectorClipControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CEffectorClipControl Member");
  v.EnterGroup();
  v.LeaveGroup();
  Clip.DescribeClipPart(v);
  CEffectorBaseControl::DescribeMembers(v);
}

std::uint64_t CEffectorClipControl::GetMemorySize() const {
  // The base size already counts a CEffectorBaseControl, so just the difference to this class is
  // added, then the clip part.
  return CEffectorBaseControl::GetMemorySize() + sizeof(CEffectorClipControl) - sizeof(CEffectorBaseControl) +
         ik_clip::ClipPartMemory(Clip);
}

// ---- the character's effectors

Result ForEachHikEffector(CNode* character, std::function<Result(CEffectorClipControl*)> callback) {
  if (!callback) return QV_E_INVALID_ARG;
  CEffectorControl* channel = nullptr;
  QV_TRY(GetCharacterEffectorChannel(character, channel));
  for (std::uint32_t i = 0; i < 18; ++i) {
    // The callback has to accept null, which it gets for an effector whose control is not a clip
    // control. Positive answers do not stop the walk and are not passed on.
    const Result r = callback(ObjectCast<CEffectorClipControl>(channel->GetEffectorControl(i)));
    if (r < 0) return r;
  }
  return QV_OK;
}

}  // namespace QV
