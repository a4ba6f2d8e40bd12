/*
 * Plays one clip at a time from a sorted list of keys and blends into the next clip during a
 * transition. UpdateClipState turns a time into the current key, the next key, their source times
 * and the state of the transition; EvaluateRts and IsChangingAt call it first, while GatherInputs
 * uses what the last call left. IsChangingAt also keeps a counted record of the sources' states,
 * so that a later call can tell whether anything differs. The priority functions run their own key
 * search, which moves the shared LastIndex but leaves the transition fields alone.
 */
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

#include <new>

#include "qv/control/ChildControls.h"
#include "qv/control/ClipSteps.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/control/ChildControls.h"

namespace QV {

// The state record of the other control is not taken over, so the two never share one.
CRTSClipControl::CRTSClipControl(const CRTSClipControl& other)
    : CRTSControl(other),
      CClipBase<CClipKey>(this),
      UpdateType(other.UpdateType),
      LastIndex(other.LastIndex),
      NextIndex(other.NextIndex) {
  Keys = other.Keys;
}

CRTSClipControl::~CRTSClipControl() {
  RemoveAllLayers(false);
  // State is a counted reference, so the destructor has to give it back.
  ReleaseState();
}

Result CRTSClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRTSClipControl>(out); }

CRTSControl* CRTSClipControl::RtsSourceOf(std::uint32_t index) const {
  if (index >= Keys.size()) return nullptr;
  return ObjectCast<CRTSControl>(SourceOf(Keys[index]));
}

void CRTSClipControl::BlendTransforms(float w, const CTransform<float>& a, const CTransform<float>& b) {
  BlendTransformsInto(Local, w, a, b);
}

void CRTSClipControl::UpdateClipState(QVTime time) {
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  // These start values hold wherever the search sets no others: with both indices equal there is
  // no next clip to go to.
  NextIndex = LastIndex;
  TransitionRemaining = 0;
  // LastIndex is passed twice, so the key found replaces the index kept from the last call.
  ClipMode = FindClipKeyAtTime(l, LastIndex, LastIndex, NextIndex, TransitionRemaining);
  StickyEnable = false;
  if (ClipMode == CS_NO_KEYS) return;
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    // A link control is not evaluated before the first key; EvaluateRts then uses the object's own
    // transform, so no source time is needed.
    if (s != nullptr && s->IsLinkControl()) return;
    NextSourceTime = ToSourceTime(0, Keys[NextIndex]);
    return;
  }
  // Walks back from the found key to the latest one whose source exists and is defined at its
  // time. If key 2 has no such source but key 1 has, both indices become 1 and the transition is
  // cancelled. If none qualifies, LastIndex stays, and callers test for a null source. The test
  // comes before the decrement, so the unsigned n stops cleanly after key 0.
  for (std::uint32_t n = LastIndex + 1; n-- > 0;) {
    CControl* s = SourceOf(Keys[n]);
    if (s == nullptr || !s->IsDefinedAt(ToSourceTime(TickSum(std::int64_t(l) - Keys[n].Time), Keys[n]))) continue;
    if (n != LastIndex) {
      LastIndex = NextIndex = n;
      TransitionRemaining = 0;
    }
    break;
  }
  CurrentSourceTime = ToSourceTime(TickSum(std::int64_t(l) - Keys[LastIndex].Time), Keys[LastIndex]);
  TransitionLength = 0;
  const CClipKey& next = Keys[NextIndex];
  if (UpdateType == NORMAL_CLIP || GetClipLength(next, nullptr) > 0) {
    // The transition cannot be longer than the gap between the two keys: keys at 1000 and 1600
    // with a range of 900 give 600.
    TransitionLength = std::min(TickSum(std::int64_t(next.Time) - Keys[LastIndex].Time), next.TransitionRange);
  } else if (UpdateType == SINGLE_FRAME_TO_KEY) {
    // A next clip without length is a single frame, so the transition fills the whole gap after
    // the current clip: an end at 1300 and a key at 2000 give 700.
    TransitionLength = TickSum(std::int64_t(next.Time) - GetClipEndTime(LastIndex));
  }
  // The next source stays at its start time for the whole transition, so the blend runs towards a
  // still pose.
  if (NextIndex != LastIndex && (TransitionRemaining == 0 || TransitionRemaining <= TransitionLength))
    NextSourceTime = ToSourceTime(0, next);
}

// The source states its sticky span in its own time, and shift moves it to the time of this
// control: a start of 100 in a clip keyed at 2000 becomes 2100.
void CRTSClipControl::TakeSticky(const CRTSControl& source, QVTime shift) {
  StickyEnable = source.StickyEnable;
  StickyStart = source.StickyStart;
  StickyEnd = source.StickyEnd;
  if (shift != 0) {
    StickyStart = TickSum(std::int64_t(StickyStart) + shift);
    StickyEnd = TickSum(std::int64_t(StickyEnd) + shift);
  }
}

Result CRTSClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (!Active) return QV_NOTHING;
  if (Keys.empty()) {
    CaptureObjectTransform();
    return QV_NOTHING;
  }
  UpdateClipState(time);
  StickyEnable = false;
  // Before the first key a pose is still set, from the start of the first source, but the result
  // is QV_NOTHING.
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    if (s == nullptr) return QV_E_BAD_DATA;
    if (s->IsLinkControl()) {
      if (CSpatial* o = GetSpatial()) {
        Local = o->Local;
        WorldScale = o->WorldScale;
        WorldRotate = o->WorldRotate;
        WorldMatrix = o->WorldMatrix;
      }
      return QV_NOTHING;
    }
    QV_TRY(s->UpdateRts(NextSourceTime));
    CopyTransformStateFrom(*s);
    return QV_NOTHING;
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  // A key that names no source has nothing to play.
  if (c == nullptr) return QV_E_BAD_DATA;
  // Here the next clip is shown alone, without the current source being updated.
  if (SingleNext()) {
    CRTSControl* n = RtsSourceOf(NextIndex);
    if (n == nullptr) return QV_E_BAD_DATA;
    QV_TRY(n->UpdateRts(NextSourceTime));
    CopyTransformStateFrom(*n);
    TakeSticky(*n, Keys[NextIndex].Time);
    return QV_OK;
  }
  QV_TRY(c->UpdateRts(CurrentSourceTime));
  if (!InTransition()) {
    CopyTransformStateFrom(*c);
    TakeSticky(*c, 0);
    if (StickyEnable) {
      StickyStart = TickSum(std::int64_t(StickyStart) + Keys[LastIndex].Time);
      StickyEnd = TickSum(std::int64_t(StickyEnd) + Keys[LastIndex].Time);
      // The span must not reach into the next clip. A source span of 100 to 900 in a clip keyed at
      // 1000, with the next key at 1500, becomes 1100 to 1500.
      if (LastIndex != NextIndex && Keys[NextIndex].Time < StickyEnd) StickyEnd = Keys[NextIndex].Time;
    }
    return QV_OK;
  }
  TakeSticky(*c, 0);
  if (StickyEnable) {
    StickyStart = TickSum(std::int64_t(StickyStart) + Keys[LastIndex].Time);
    StickyEnd = std::min(TickSum(std::int64_t(StickyEnd) + Keys[LastIndex].Time), Keys[NextIndex].Time);
  }
  // The pose is copied before the next source is updated, because both keys may name the same
  // source.
  const CTransform<float> from = c->Local;
  CRTSControl* n = RtsSourceOf(NextIndex);
  if (n == nullptr) return QV_E_BAD_DATA;
  QV_TRY(n->UpdateRts(NextSourceTime));
  const CClipKey& nk = Keys[NextIndex];
  // The weight grows as the remaining time shrinks: 150 ticks left of 600 give 0.75 before the
  // curve, which belongs to the next key.
  const float w = EvaluateTransitionCurve(
      1.0f - static_cast<float>(TransitionRemaining) / static_cast<float>(TransitionLength), nk.TransitionType,
      nk.TransitionStrength);
  BlendTransforms(w, from, n->Local);
  // The blend sets only Local, so the world values have to be derived from it.
  UpdateWorldFromLocal();
  return QV_OK;
}

// This follows the same choice of sources as EvaluateRts and relies on the indices and mode that
// UpdateClipState last set. During a transition both sources are gathered, and the result of the
// second is returned.
Result CRTSClipControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (Keys.empty()) return QV_NOTHING;
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    if (s == nullptr || s->IsLinkControl()) return QV_NOTHING;
    return s->GatherInputs(sets, onlyMarked);
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  CRTSControl* n = RtsSourceOf(NextIndex);
  if (SingleNext()) return n ? n->GatherInputs(sets, onlyMarked) : QV_NOTHING;
  if (InTransition()) {
    if (c) c->GatherInputs(sets, onlyMarked);
    return n ? n->GatherInputs(sets, onlyMarked) : QV_NOTHING;
  }
  return c ? c->GatherInputs(sets, onlyMarked) : QV_NOTHING;
}

bool CRTSClipControl::IsChangingAt(QVTime time) {
  if (Object == nullptr || Keys.empty()) {
    // With nothing to play, the loss of the old state is reported as a change once; after that
    // there is no State left and the answer is false.
    if (State == nullptr) return false;
    ReleaseState();
    return true;
  }
  UpdateClipState(time);
  if (ClipMode == CS_BEFORE_FIRST) {
    CRTSControl* s = RtsSourceOf(NextIndex);
    return s != nullptr && !s->IsLinkControl() && s->IsChangingAt(NextSourceTime);
  }
  CRTSControl* c = RtsSourceOf(LastIndex);
  CRTSControl* n = RtsSourceOf(NextIndex);
  // Both sources are required even when only one of them plays. When no next key is set, both
  // indices are equal and this is the same source twice.
  if (c == nullptr || n == nullptr) return false;
  bool changing = false;
  ControlState* first = nullptr;
  ControlState* second = nullptr;
  if (SingleNext()) {
    changing = n->IsChangingAt(NextSourceTime);
    first = n->GetRtsState();
  } else if (InTransition()) {
    // Both calls are made before the results are joined, so the second is not skipped when the
    // first is true. Each call can refresh the state that GetRtsState hands out below.
    const bool a = c->IsChangingAt(CurrentSourceTime);
    const bool b = n->IsChangingAt(NextSourceTime);
    changing = a || b;
    first = c->GetRtsState();
    second = n->GetRtsState();
  } else {
    changing = c->IsChangingAt(CurrentSourceTime);
    first = c->GetRtsState();
  }
  RtsState* fresh = new (std::nothrow) RtsState(first, second);
  // The record would have taken over both references. Without it they are released here, and a
  // change is reported, so that the caller does not keep an outdated result.
  if (fresh == nullptr) {
    if (first) first->Release();
    if (second) second->Release();
    ReleaseState();
    return true;
  }
  RtsState* old = State;
  State = fresh;
  // The comparison must come before the old record is released. On the first call there is no old
  // record, so a change is reported.
  const bool same = old != nullptr && fresh->IsSameState(old);
  if (old) old->Release();
  return changing || !same;
}

float CRTSClipControl::GetPriorityAt(QVTime time) const { return PriorityInPlayAt(time, Priority); }

bool CRTSClipControl::IsEnabledAt(QVTime time) const { return EnabledInPlayAt(time); }

void CRTSClipControl::SetChangedForClipLoop(bool changed) {
  // Dropping the record makes the next IsChangingAt report a change, even if the sources look the
  // same.
  ReleaseState();
  CControl::SetChangedForClipLoop(changed);
  for (auto& c : Layers)
    if (c) c->SetChangedForClipLoop(changed);
}

bool CRTSClipControl::IsChangedForClipLoop() const {
  if (CControl::IsChangedForClipLoop()) return true;
  for (const auto& c : Layers)
    if (c && c->IsChangedForClipLoop()) return true;
  return false;
}

Result CRTSClipControl::SetControlledObject(CTelra* object) {
  return SourcesFollow(object, CControl::SetControlledObject(object));
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CRTSClipControl, CRTSControl, Layers)
QV_CHILD_CONTROL_RELINK(CRTSClipControl, CRTSControl, Layers)

QV_CLIP_HOLDER_CLONES(CRTSClipControl, CRTSControl)

Result CRTSClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  // The sources move to the destination.
  return CopyClipsTo<CRTSClipControl>(target, displaced, [&](auto& t) {
    t.UpdateType = UpdateType;
    // Only the search position is carried over; the next index and the transition fields are
    // computed again by UpdateClipState.
    t.LastIndex = LastIndex;
  });
}

QV_LOAD_PARTS(CRTSClipControl, CRTSControl)

Result CRTSClipControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy && v <= 205) return LoadOlderClipPart(stream, link, v);
  QV_TRY(LoadClipPart(stream, link, 78));
  // Streams below version 208 hold no UpdateType, so the member keeps the value it had.
  if (v >= 208) QV_TRY(ReadI32(stream, UpdateType));
  return QV_OK;
}

Result CRTSClipControl::LoadOlderClipPart(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  QV_TRY(ReadSourceIds(stream, link, Layers, v >= 203));
  std::vector<CClipKey> keys;
  // Versions from 201 on share one key reader; earlier ones store a short record for each key.
  if (v >= 201) {
    QV_TRY(ReadOlderClipKeys(stream, v, 2, 5, v, keys));
  } else {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // The count comes from the stream, so it is checked before memory is reserved for that many
    // keys.
    QV_TRY(CheckStreamCount(stream, count, 24));
    keys.resize(count);
    for (CClipKey& k : keys) QV_TRY(k.InitFromShortRecord(stream));
  }
  if (v < 202) {
    // Versions below 202 store no static flags, so each layer gets a false one. This needs the
    // source ids to have been read first.
    ControlStatic.assign(Layers.size(), false);
  } else {
    QV_TRY(ReadStaticFlags(stream));
  }
  SetLoadedKeys(keys);
  return QV_OK;
}

Result CRTSClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  return AdoptOlderSources(*this, *this, stream);
}

Result CRTSClipControl::PostLoad(CIoStream& stream) {
  QV_TRY(child_controls::PostLoadDroppingCycles(*this, Layers, [&] { return CRTSControl::PostLoad(stream); }));
  const std::int32_t v = StoredClassVersion(stream, rtti::CRTSClipControl);
  if (v >= 207 || Keys.empty()) return QV_OK;
  // Key lengths are worked out again for versions below 206, and for 206 when its keys are older
  // than 103. This happens after the children's own post-load step.
  if (v >= 206 && StoredClassVersion(stream, rtti::CClipKey) >= 103) return QV_OK;
  ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CRTSClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveClipPart(stream));
  // UpdateType is written last, where LoadOwnPart expects it from version 208 on.
  return WriteValue(stream, UpdateType);
}

void CRTSClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSClipControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, false);
  DescribeUpdateAndClipPart(visitor, UpdateType);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

void CRTSClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers) visitor.Visit(c.Get(), true);
  CRTSControl::EnumReferences(visitor);
}

std::uint64_t CRTSClipControl::GetMemorySize() const {
  return CRTSControl::GetMemorySize() + sizeof(CRTSClipControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*) + Keys.capacity() * sizeof(CClipKey) + ControlStatic.size() / 8;
}


// ---------------------------------------------------------------- state record

bool CRTSClipControl::RtsState::IsSameState(const ControlState* other) const {
  // The kind has to match before the static_cast, since another control may supply a record of a
  // different type.
  if (other == nullptr || other->GetKind() != kKind) return false;
  const auto* o = static_cast<const RtsState*>(other);
  auto same = [](const ControlState* a, const ControlState* b) {
    // Two null pointers are equal and a null never equals a record, so a change from one source to
    // two is noticed.
    return a == b || (a != nullptr && a->IsSameState(b));
  };
  return same(Current, o->Current) && same(Next, o->Next);
}

ControlState* CRTSClipControl::GetRtsState() {
  // The caller receives a reference of its own and must release it. Null means that no state has
  // been recorded.
  if (State) State->AddRef();
  return State;
}

void CRTSClipControl::SetModified(bool modified) {
  // Without the old record the next IsChangingAt reports a change.
  ReleaseState();
  CRTSControl::SetModified(modified);
}

// ---------------------------------------------------------------- priorities

QVTime CRTSClipControl::GetLoopStartOffset(QVTime a, const CClipKey& k) const {
  const QVTime d = GetLoopDuration(k, k.Frequency);
  // A clip without duration returns 0 here, before the division by d.
  if (d == 0) return 0;
  float e = static_cast<float>(a) / static_cast<float>(d);
  // A LoopCount of 0 sets no limit. Otherwise the value is held one pass below the count: with a
  // count of 3, an e of 3.4 becomes 2.
  if (e >= k.LoopCount && k.LoopCount != 0.0f) e = k.LoopCount - 1.0f;
  return RoundTicks(static_cast<float>(d) * e);
}

Result CRTSClipControl::UpdatePriority(QVTime time, float frameRate) {
  if (!Active) {
    Priority = 0.0f;
    return QV_NOTHING;
  }
  const QVTime c = RoundTicks(static_cast<float>(time) * Frequency);
  std::uint32_t next = 0;
  QVTime remaining = 0;
  const std::int32_t mode = FindClipKeyAtTime(c, LastIndex, LastIndex, next, remaining);
  // At or after the first key, LastIndex names the clip in play. Without keys, or before the first
  // one, there is no source and the priority is 0.
  CControl* s = mode == CS_NO_KEYS || mode == CS_BEFORE_FIRST ? nullptr : SourceOf(Keys[LastIndex]);
  if (s == nullptr) {
    Priority = 0.0f;
    return QV_NOTHING;
  }
  const CClipKey& k = Keys[LastIndex];
  const QVTime e = GetClipEndTime(LastIndex);
  bool near = false;
  if (LastIndex + 1 < Keys.size()) {
    const QVTime n = Keys[LastIndex + 1].Time;
    // A clip that ends within half a frame of the next key, at a time just as close to that key,
    // still counts as playing. The priority then does not drop to 0 for one frame between two
    // adjoining clips.
    near = IsWithinHalfFrame(frameRate, c, n) && IsWithinHalfFrame(frameRate, e, n);
  }
  if (k.Persist || e >= c || near) {
    const QVTime off = GetLoopStartOffset(TickSum(std::int64_t(c) - k.Time), k);
    s->UpdatePriority(RoundTicks(static_cast<float>(std::int64_t(c) - k.Time - off) * k.Frequency), frameRate);
    // The priority of the key is added on top of what its source reports.
    Priority = s->Priority + k.Priority;
  } else {
    Priority = 0.0f;
  }
  return QV_OK;
}

namespace {

// Scales a time of the priority protocol; the unbounded time stays unbounded.
QVTime ScaleLimit(QVTime x, float by) {
  return x == kUnboundedTime ? x : RoundTicks(static_cast<float>(x) * by);
}
QVTime UnscaleLimit(QVTime x, float by) {
  return x == kUnboundedTime ? x : RoundTicks(static_cast<float>(x) / by);
}

}  // namespace

// The limits are turned into this control's time for the query and back into the caller's time
// afterwards. priority goes in as the value to beat and comes out updated. The answer is 0 when
// inactive or without keys.
int CRTSClipControl::QueryPriority(QVTime time, QVTime& from, QVTime& until, float& priority) {
  if (!Active) return 0;
  const float f = Frequency;
  // A zero or non-finite frequency is replaced by 1, because the way back divides by it.
  const float back = (f != 0.0f && std::isfinite(f)) ? f : 1.0f;
  const QVTime c = RoundTicks(static_cast<float>(time) * f);
  from = ScaleLimit(from, f);
  until = ScaleLimit(until, f);
  std::uint32_t next = 0;
  QVTime remaining = 0;
  int answer = 0;
  if (FindClipKeyAtTime(c, LastIndex, LastIndex, next, remaining) != CS_NO_KEYS)
    answer = QueryClipPriority(c, LastIndex, from, until, priority);
  from = UnscaleLimit(from, back);
  until = UnscaleLimit(until, back);
  return answer;
}

int CRTSClipControl::QueryClipPriority(QVTime a, std::uint32_t i, QVTime& from, QVTime& until, float& p) {
  if (i >= Keys.size()) return 0;
  const CClipKey& k = Keys[i];
  const QVTime b = k.Time;
  const QVTime e = GetClipEndTime(i);
  float q = 0.0f;
  QVTime ep = 0;
  if (i >= 2) {
    q = Keys[i - 1].Priority;
    ep = GetClipEndTime(i - 1);
  }
  // Before the clip starts it has no priority to offer. If p is 0, it only shortens the span to
  // end at its start and answers 1.
  if (a < b) {
    if (p == 0.0f && b < until) {
      until = b;
      return 1;
    }
    return 0;
  }
  if (e < a && !k.Persist) {
    if (p == 0.0f && from <= e) {
      from = e;
      until = a;
      return 1;
    }
    if (k.Priority > p) from = std::max(from, e);
    return 0;
  }
  // A key that beats p by its own priority wins without its source being asked. The answer is 3 up
  // to the clip's end and 2 when only Persist keeps it in play.
  const float f = k.Priority;
  if (f > p) {
    from = a < e ? std::max(from, b) : std::max(from, e);
    p = f;
    return a <= e ? 3 : 2;
  }
  CControl* s = SourceOf(k);
  // A key that names no source claims nothing of its own.
  if (s == nullptr) return 0;
  const float kf = (k.Frequency != 0.0f && std::isfinite(k.Frequency)) ? k.Frequency : 1.0f;
  const QVTime h = TickSum(std::int64_t(k.Time) + GetLoopStartOffset(TickSum(std::int64_t(a) - k.Time), k));
  auto toSource = [&](QVTime x) {
    // The unbounded time is passed through unchanged, since shifting and scaling would turn it
    // into an ordinary time.
    return x == kUnboundedTime ? x : RoundTicks(static_cast<float>(std::int64_t(x) - h) * kf);
  };
  auto fromSource = [&](QVTime x) {
    return x == kUnboundedTime ? x : TickSum(std::int64_t(RoundTicks(static_cast<float>(x) / kf)) + h);
  };
  QVTime sf = toSource(from), su = toSource(until);
  // The source knows nothing of the key's priority, so that is taken off first and added back
  // after the query. With p at 5 and a key priority of 2 the source has to beat 3; if it reports
  // 4, p becomes 6.
  float rest = p - f;
  const int answer = s->QueryPriority(toSource(a), sf, su, rest);
  from = fromSource(sf);
  until = fromSource(su);
  p = rest + f;
  if (answer == 0 && p < q) from = std::max(from, ep);
  return answer;
}

// times, priorities and ranges are parallel lists: every insertion or replacement below touches
// all three, so that they stay equally long.
void CRTSClipControl::CollectClipPriorityKeys(QVTime start, float frameRate, QVTime length, std::vector<QVTime>& times,
                                              std::vector<float>& priorities, std::vector<QVTime>& ranges) {
  if (!Active || Keys.empty()) return;
  const QVTime a = RoundTicks(static_cast<float>(start) * Frequency);
  const QVTime c = RoundTicks(static_cast<float>(length) * Frequency);
  // At 30 frames per second a frame is 6000 / 30 = 200 ticks, so half a frame is 100. A frame rate
  // that is not positive falls back to the global one.
  const float halfFrame =
      static_cast<float>(RoundTicks(6000.0f / (frameRate > 0.0f ? frameRate : kGlobalFrameRate))) * 0.5f;
  // The search starts at the last used key and steps back while that key lies after the window's
  // start.
  std::size_t i = LastIndex < Keys.size() ? LastIndex : 0;
  while (i > 0 && a < Keys[i].Time) --i;
  for (; i < Keys.size(); ++i) {
    const CClipKey& k = Keys[i];
    // The keys are in time order, so the first one past the window ends the loop. The sum is taken
    // in 64 bits and cannot overflow.
    if (std::int64_t(a) + c < k.Time) break;
    const float kf = (k.Frequency != 0.0f && std::isfinite(k.Frequency)) ? k.Frequency : 1.0f;
    const QVTime d = GetLoopDuration(k, kf);
    // The window handed to this clip is cut at the next key, so a source is not asked about time
    // that belongs to its successor.
    const QVTime m = i + 1 < Keys.size() ? std::min(c, TickSum(std::int64_t(Keys[i + 1].Time) - a)) : c;
    // A window that opens before the clip starts is measured from the
    // clip's start, so that the source's times land inside the clip.
    const QVTime off = GetLoopStartOffset(std::max<QVTime>(TickSum(std::int64_t(a) - k.Time), 0), k);
    const QVTime sm = RoundTicks(static_cast<float>(std::int64_t(a) - off - k.Time) * kf);
    const QVTime sy = RoundTicks(static_cast<float>(m) * kf);
    const QVTime end = GetClipEndTime(i);
    CControl* s = SourceOf(k);
    if (s != nullptr && (k.Persist || sm < d)) {
      std::vector<QVTime> st, sr;
      std::vector<float> sp;
      s->CollectKeyTimes(sm, sy, st, sp, sr);
      // Only entries present in all three lists are used, in case a source fills them unevenly.
      std::size_t count = std::min({st.size(), sp.size(), sr.size()});
      const bool looping = k.LoopCount > 1.0f || k.LoopCount == 0.0f;
      const QVTime sourceEnd =
          s->Frequency != 0.0f ? RoundTicks(static_cast<float>(s->GetLastKeyTime()) / s->Frequency) : 0;
      for (std::size_t j = 0; j < count; ++j) {
        const QVTime t = TickSum(std::int64_t(RoundTicks(static_cast<float>(st[j]) / kf)) + k.Time + off);
        // In a looping clip the key at the source's end meets the start of the next pass, so it is
        // left out unless it falls on the end of the whole clip.
        if (looping && j + 1 == count && st[j] == sourceEnd && t != end) break;
        const float pr = sp[j] + k.Priority;
        const QVTime rg = std::min(RoundTicks(static_cast<float>(sr[j]) / kf), k.TransitionRange);
        // Keys less than half a frame after the previous entry replace it, and the later one wins.
        // With a half frame of 100, keys at 1000 and 1060 leave one entry at 1060.
        if (times.empty() || static_cast<float>(std::int64_t(t) - times.back()) >= halfFrame) {
          times.push_back(t);
          priorities.push_back(pr);
          ranges.push_back(rg);
        } else {
          times.back() = t;
          priorities.back() = pr;
          ranges.back() = rg;
        }
      }
    }
    // If no entry lies near the window's start, one with the key's own priority is put in front,
    // so that the start is covered too.
    if ((times.empty() || std::fabs(static_cast<float>(std::int64_t(times.front()) - a)) >= halfFrame) && a < end) {
      times.insert(times.begin(), std::max(k.Time, a));
      priorities.insert(priorities.begin(), k.Priority);
      ranges.insert(ranges.begin(), k.TransitionRange);
    }
    // A clip that does not persist closes with a zero priority at its end. An entry already at or
    // past that end is turned into the closing one, which keeps the times from running beyond the
    // clip.
    if (!k.Persist && a < end) {
      const QVTime rg = std::min<QVTime>(1200, k.TransitionRange);
      if (!times.empty() && times.back() >= end) {
        times.back() = end;
        priorities.back() = 0.0f;
        ranges.back() = rg;
      } else {
        times.push_back(end);
        priorities.push_back(0.0f);
        ranges.push_back(rg);
      }
    }
  }
}

Result CRTSClipControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  // The next index and the remaining time are local here, so the transition found by the last
  // UpdateClipState is not disturbed; only LastIndex moves.
  std::uint32_t next = 0;
  QVTime remaining = 0;
  const std::int32_t mode = FindClipKeyAtTime(l, LastIndex, LastIndex, next, remaining);
  if (mode == CS_NO_KEYS || mode == CS_BEFORE_FIRST) return QV_OK;
  const CClipKey& k = Keys[LastIndex];
  CControl* s = SourceOf(k);
  // Without a source there is nothing to depend on.
  if (s == nullptr) return QV_OK;
  return s->ComputeInputRtsDepth(ToSourceTime(TickSum(std::int64_t(l) - k.Time), k), depth, probe);
}

}  // namespace QV
