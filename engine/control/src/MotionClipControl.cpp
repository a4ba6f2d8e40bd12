/*
 * Plays clips placed on a time line and blends neighbouring clips into one transform. EvaluateRts
 * turns the time into local time, lets FindClipBlend pick two keys and a weight, updates their
 * sources through EvaluateKey and EvaluateClip, and mixes the results into Local. The fade windows
 * are computed from key times, durations and offsets on each call and are trimmed against the
 * neighbouring clips. For clips that accumulate root motion, the offset gained per pass is
 * measured once, kept in the key, and measured again after a loop change is flagged. A source
 * holds only its latest pose, so its transform must be read before the next update.
 */
#include "qv/control/MotionClipControl.h"

#include <algorithm>
#include <cmath>

#include "qv/control/ChildControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/control/ChildControls.h"

namespace QV {

namespace {

// Durations of motion clips count every pass, without frame snapping.
const CFrameClipData& MotionDurationOptions() {
  // The options are built once, on the first call, and live until the program ends, so
  // GetClipDuration can pass their address on.
  static const CFrameClipData options = [] {
    CFrameClipData o;
    o.SnapToFrame = false;
    o.WithLoops = true;
    o.FrameRate = 6000.0f;
    return o;
  }();
  return options;
}

// ease(min(num / den, 1)); a zero span gives the full weight.
float Ease(std::int64_t num, std::int64_t den, std::int32_t type, float strength) {
  // With num 50 and den 200 the curve gets 0.25; with num 300 it gets 1. Only the upper end is
  // limited here.
  if (den == 0) return 1.0f;
  const float x = std::min(static_cast<float>(num) / static_cast<float>(den), 1.0f);
  return EvaluateTransitionCurve(x, type, strength);
}

// A fade window exists when its two offsets differ. Equal offsets mean no fade on that side, even
// when they are not zero.
bool HasForwardWindow(const CMotionClipKey& k) { return k.ForwardOffsetWeight0 != k.ForwardOffsetWeight1; }
bool HasBackwardWindow(const CMotionClipKey& k) { return k.BackwardOffsetWeight0 != k.BackwardOffsetWeight1; }

}  // namespace

// Keys must be sorted by rising Time. c goes in as a hint and comes out as the key found; lo and
// hi bracket a, and f is the fraction between them. With keys at 0, 100 and 200, a = 150 and c =
// 0, the result is lo 1, hi 2, f 0.5, c 2 and KS_FORWARD. With c = 2 the bracket is the same, but
// c becomes 1 and the result is KS_BACKWARD. Without keys, c and f are left untouched.
std::int32_t BisectKeyIndexAtTime(QVTime a, const std::vector<CMotionClipKey>& keys, std::uint32_t& c, float& f,
                                  std::uint32_t& lo, std::uint32_t& hi) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  if (n == 0) {
    lo = hi = 0;
    return KS_NO_KEYS;
  }
  if (a < keys[0].Time) {
    f = 0.0f;
    c = lo = hi = 0;
    return KS_BEFORE_FIRST;
  }
  if (a > keys[n - 1].Time) {
    f = 0.0f;
    c = lo = hi = n - 1;
    return KS_AFTER_LAST;
  }
  // A hint kept from a longer key list may lie past the end, so the search then starts over at key
  // 0.
  if (c >= n) c = 0;
  if (keys[c].Time == a) {
    f = 0.0f;
    lo = hi = c;
    return KS_ON_KEY;
  }
  auto fraction = [&]() {
    // The differences are taken in 64 bits, so two distant times cannot overflow before the
    // conversion to float.
    return static_cast<float>(std::int64_t(a) - keys[lo].Time) /
           static_cast<float>(std::int64_t(keys[hi].Time) - keys[lo].Time);
  };
  // Bisection between two keys that bracket a: the key at a, or else the
  // upper (after) or the lower (before) of the last two keys left.
  auto bisect = [&](std::uint32_t low, std::uint32_t high, bool upper) {
    while (true) {
      const std::uint32_t mid = (low + high) / 2;
      if (keys[mid].Time == a) return mid;
      if (high - low <= 1) return upper ? high : low;
      if (a < keys[mid].Time)
        high = mid;
      else
        low = mid;
    }
  };
  if (keys[c].Time < a) {
    // The key at a, or the first key after it (one exists: a <= last).
    const std::uint32_t r = bisect(c, n - 1, true);
    hi = r;
    // r - 1 is a valid index here: without an exact hit r lies above the old c, because the key at
    // c is earlier than a and the last key is not.
    lo = keys[r].Time == a ? r : r - 1;
    c = r;
    if (lo != hi && a != keys[lo].Time) {
      f = fraction();
      return KS_FORWARD;
    }
    f = 0.0f;
    return KS_ON_KEY;
  }
  // The key at a, or the last key before it (one exists: a >= first).
  const std::uint32_t r = bisect(0, c, false);
  lo = r;
  hi = (keys[r].Time == a || r + 1 >= n) ? r : r + 1;
  c = r;
  if (lo != hi && a != keys[lo].Time) {
    f = fraction();
    return KS_BACKWARD;
  }
  f = 0.0f;
  return KS_ON_KEY;
}

// The clip base is built anew around this object and then receives the keys. This constructor does
// not take over the source controls in Layers.
CMotionClipControl::CMotionClipControl(const CMotionClipControl& other)
    : CRTSControl(other), CClipBase<CMotionClipKey>(this) {
  Keys = other.Keys;
}

// The layers are removed in the destructor body, while this class is still whole; in a base
// destructor, virtual calls would no longer reach it.
CMotionClipControl::~CMotionClipControl() { RemoveAllLayers(false); }

Result CMotionClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMotionClipControl>(out); }

// Returns null for an index past the keys and for a source that is not a CRTSControl, so callers
// have to test the result.
CRTSControl* CMotionClipControl::RtsSourceOf(std::size_t index) const {
  if (index >= Keys.size()) return nullptr;
  return ObjectCast<CRTSControl>(SourceOf(Keys[index]));
}

// ---------------------------------------------------------------- blend windows

QVTime CMotionClipWindows::GetClipDuration(std::size_t i) const {
  if (i >= Clip.Keys.size()) return 0;
  // The duration covers every loop at the key's own frequency, so it is the span the clip takes on
  // the time line.
  return Clip.GetLoopDuration(Clip.Keys[i], Clip.Keys[i].Frequency, &MotionDurationOptions());
}

// This reads only key times, durations and offsets, never the other window functions, so they can
// call it without endless recursion.
QVTime CMotionClipWindows::GetClipFadeOutEnd(std::size_t i) const {
  if (i >= Clip.Keys.size()) return 0;
  // The natural end is cut at the next clip's end and at the start of the clip after that, so a
  // third clip never joins a blend. With a natural end of 2200, a next clip ending at 2000 and a
  // third key at 1800, the result is 1800.
  QVTime e = TickSum(std::int64_t(Clip.Keys[i].Time) + GetClipDuration(i) + Clip.Keys[i].BackwardOffsetWeight0);
  if (i + 1 < Clip.Keys.size()) e = std::min(e, TickSum(std::int64_t(Clip.Keys[i + 1].Time) + GetClipDuration(i + 1)));
  if (i + 2 < Clip.Keys.size()) e = std::min(e, Clip.Keys[i + 2].Time);
  return e;
}

QVTime CMotionClipWindows::GetClipFadeInStart(std::size_t j) const {
  if (j >= Clip.Keys.size()) return 0;
  QVTime s = TickSum(std::int64_t(Clip.Keys[j].Time) - Clip.Keys[j].ForwardOffsetWeight0);
  // A fade-in can open before its key, but not before the previous key, nor while the clip two
  // places back is still fading out. A key at 1000 with an offset of 300 would open at 700; a
  // previous key at 800 moves that to 800.
  if (j >= 1) s = std::max(s, Clip.Keys[j - 1].Time);
  if (j >= 2) s = std::max(s, GetClipFadeOutEnd(j - 2));
  return s;
}

QVTime CMotionClipWindows::GetClipFadeInEnd(std::size_t j) const {
  if (j >= Clip.Keys.size()) return 0;
  QVTime e = TickSum(std::int64_t(Clip.Keys[j].Time) - Clip.Keys[j].ForwardOffsetWeight1);
  if (j >= 1) {
    const QVTime previousEnd = GetClipFadeOutEnd(j - 1);
    // When the two clips overlap, the new one must reach full weight by the time the old one ends.
    // An own end of 1100 with the previous clip ending at 1000 gives 1000.
    if (GetClipFadeInStart(j) < previousEnd) e = std::min(e, previousEnd);
  }
  return e;
}

QVTime CMotionClipWindows::GetClipFadeOutStart(std::size_t i) const {
  if (i >= Clip.Keys.size()) return 0;
  const QVTime s = TickSum(std::int64_t(Clip.Keys[i].Time) + GetClipDuration(i) + Clip.Keys[i].BackwardOffsetWeight1);
  if (i + 1 < Clip.Keys.size()) {
    const QVTime nextStart = GetClipFadeInStart(i + 1);
    // If the next clip opens inside this clip's fade-out, the fade waits for it, so that there is
    // something to blend with. A start of 900, a next start of 1000 and an end of 1200 give 1000.
    if (s < nextStart && nextStart < GetClipFadeOutEnd(i)) return nextStart;
  }
  return s;
}

// On return p is the outgoing key, q the incoming key and w the weight of q. The results that
// stand for one clip set p equal to q and w to 1. CB_NO_KEYS leaves all three untouched.
std::int32_t CMotionClipWindows::FindClipBlend(QVTime a, std::uint32_t& p, std::uint32_t& q, float& w) const {
  const std::size_t n = Clip.Keys.size();
  if (n == 0) return CB_NO_KEYS;
  const auto last = static_cast<std::uint32_t>(n - 1);
  // The time line is over only when the last clip has finished and the one before it has stopped
  // fading too.
  if (a >= Clip.Keys[last].Time && a >= GetClipFadeOutEnd(last) && (last == 0 || GetClipFadeOutEnd(last - 1) < a)) {
    p = q = last;
    w = 1.0f;
    return CB_AFTER_LAST;
  }
  if (a < Clip.Keys[0].Time) {
    p = q = 0;
    w = 1.0f;
    return CB_BEFORE_FIRST;
  }
  // No hint is kept between calls, so this const method starts each search at key 0. Past the last
  // key but still inside its clip, p and q both come out as the last index.
  std::uint32_t cached = 0;
  float unused = 0.0f;
  BisectKeyIndexAtTime(a, Clip.Keys, cached, unused, p, q);

  // The clip before p is still fading out.
  if (p > 0 && a < GetClipFadeOutEnd(p - 1)) {
    // q must take the old p before p steps back. With keys at 0 and 1000, a = 1100, the first clip
    // ending at 1200 and the second opening at 900, p is 0, q is 1 and w is the curve at 200 /
    // 300.
    q = p;
    p = p - 1;
    const QVTime d = GetClipFadeInStart(q);
    w = Ease(std::int64_t(a) - d, std::int64_t(GetClipFadeOutEnd(p)) - d, Clip.Keys[q].eForwardTransition, Clip.Keys[q].ForwardTransitionStrength);
    return CB_FADE_IN;
  }
  QVTime d = GetClipFadeInStart(q), e = GetClipFadeInEnd(q);
  const QVTime f = GetClipFadeOutEnd(p);
  // The own fade window of q has passed but p is still in play, so the weight runs over the whole
  // overlap, from d to f. This is also reached with p equal to q, for instance on a key; both
  // sides then show the same clip.
  if (d < f && d <= a && e <= a) {
    w = Ease(std::int64_t(a) - d, std::int64_t(f) - d, Clip.Keys[q].eForwardTransition, Clip.Keys[q].ForwardTransitionStrength);
    return CB_FADE_IN;
  }
  const CMotionClipKey& P = Clip.Keys[p];
  const CMotionClipKey& Q = Clip.Keys[q];
  // Only p has a window, so p plays in full until its fade-out starts, and then its own backward
  // curve drives the weight.
  if (HasBackwardWindow(P) && !HasForwardWindow(Q)) {
    const QVTime s = GetClipFadeOutStart(p);
    if (a < s) {
      q = p;
      w = 1.0f;
      return CB_SINGLE;
    }
    w = Ease(std::int64_t(a) - s, std::int64_t(f) - s, P.eBackwardTransition, P.BackwardTransitionStrength);
    return CB_FADE_OUT;
  }
  if (!HasForwardWindow(P)) {
    if (!HasBackwardWindow(P) && !HasForwardWindow(Q)) {
      // With no window on either side the change is a hard cut at d.
      if (a >= d)
        p = q;
      else
        q = p;
      w = 1.0f;
      return CB_SINGLE;
    }
    // The cases left here have a forward window on q; until it opens, p plays alone.
    if (a < d) {
      q = p;
      w = 1.0f;
      return CB_SINGLE;
    }
  } else if (a < d && q > 0) {
    // The window of q is not open yet, so the window of the key before it counts. Once that one
    // has passed, Ease stays at its upper end.
    q = q - 1;
    d = GetClipFadeInStart(q);
    e = GetClipFadeInEnd(q);
  }
  // The blend partner is the key directly before q. Key 0 has none, so p then stays as it is.
  if (q > 0) p = q - 1;
  w = Ease(std::int64_t(a) - d, std::int64_t(e) - d, Clip.Keys[q].eForwardTransition, Clip.Keys[q].ForwardTransitionStrength);
  return CB_FADE_OUT;
}

// ---------------------------------------------------------------- evaluation

Result CMotionClipControl::ComputeLoopOffset(CMotionClipKey& k, CRTSControl& source) {
  // Clearing the delta first means that a failed update below leaves no stale translation in the
  // key.
  k.LoopTranslationDelta = CVector3<float>(0.0f, 0.0f, 0.0f);
  QV_TRY(source.UpdateRts(0));
  // The start pose is copied out because the second update overwrites the source. The source is
  // left at the end of the clip, so EvaluateClip has to update it again.
  const CMatrix3<float> r0 = source.WorldRotate;
  const CVector3<float> p0 = source.WorldMatrix.GetTranslation();
  QV_TRY(source.UpdateRts(GetClipLength(k, nullptr)));
  const CMatrix3<float> r1 = source.WorldRotate;
  const CVector3<float> p1 = source.WorldMatrix.GetTranslation();
  k.LoopStartTranslation = p0;
  k.LoopTranslationDelta = CVector3<float>(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
  // A singular start rotation gives no per-pass turn.
  CMatrix3<float> inverse = CMatrix3<float>::Identity();
  if (std::fabs(r0.Determinant()) >= 1e-5f) r0.Inverse(inverse);
  // The turn of one pass is the rotation that takes the start orientation to the end orientation.
  k.LoopRotationDelta = CQuaternion<float>::MakeFromMatrix3(r1 * inverse);
  // A flat root drops the z part, so repeated passes add nothing along z.
  if (k.Attribute & CMotionClipKey::kFlatRoot) k.LoopTranslationDelta.z = 0.0f;
  return QV_OK;
}

// x tells how far the clip is into its passes. It stays 1 unless the clip both loops and
// accumulates root motion, and GetLoopedTransform then adds no offset.
Result CMotionClipControl::EvaluateClip(CMotionClipKey& k, CRTSControl& source, QVTime r, QVTime local, float& x) {
  x = 1.0f;
  if (k.LoopCount > 1.0f && (k.Attribute & CMotionClipKey::kAccumulateRoot)) {
    const float f = k.Frequency != 0.0f ? k.Frequency : 1.0f;
    const QVTime d = RoundTicks(static_cast<float>(GetClipLength(k, nullptr)) / f);
    // With a pass of 1000 ticks, 2500 ticks after the key and a LoopCount of 4, x is 2.5.
    // std::clamp needs its lower bound not to exceed the upper one, which the LoopCount test above
    // ensures.
    if (d != 0) x = std::clamp(static_cast<float>(std::int64_t(local) - k.Time) / static_cast<float>(d), 1.0f, k.LoopCount);
    // Measuring costs two extra source updates, so it runs only when flagged. It must come before
    // the final update, because it moves the source away from the wanted time.
    if (IsChangedForClipLoop() || k.LoopOffsetPending) {
      QV_TRY(ComputeLoopOffset(k, source));
      // A clip played in reverse travels from its end to its start, so the offset per pass changes
      // sign.
      if (k.Reverse)
        k.LoopTranslationDelta =
            CVector3<float>(-k.LoopTranslationDelta.x, -k.LoopTranslationDelta.y, -k.LoopTranslationDelta.z);
      k.LoopOffsetPending = false;
      SetChangedForClipLoop(false);
    }
  }
  return source.UpdateRts(ToSourceTime(r, k));
}

CTransform<float> CMotionClipControl::GetLoopedTransform(const CRTSControl& source, const CMotionClipKey& k,
                                                         float x) const {
  CTransform<float> t = source.Local;
  // Written as a negation so that a NaN also returns the plain source transform.
  if (!(x > 1.0f)) return t;
  float whole = std::floor(x);
  // A value on the border between passes counts as the end of the earlier pass: 2.5 gives two
  // finished passes, and 3.0 gives two as well rather than three.
  if (std::fabs(x - std::round(x)) < 1e-5f) whole = std::round(x) - 1.0f;
  // The cap keeps the conversion to int in range and bounds the loop below.
  const int n = static_cast<int>(std::min(whole, 1e6f));
  CMatrix3<float> m;
  k.LoopRotationDelta.ToMatrix3(m);
  const CVector3<float>& s = k.LoopStartTranslation;
  // The passes turn about the clip's start position, so it is subtracted here and added back at
  // the end. With a start x of 10, a source x of 12, a delta of 5, no turn and two passes, v goes
  // 2, 7, 12 and the result is 22.
  CVector3<float> v(t.Translate.x - s.x, t.Translate.y - s.y, t.Translate.z - s.z);
  CQuaternion<float> r = t.Rotate;
  for (int i = 0; i < n; ++i) {
    r = r * k.LoopRotationDelta;
    const CVector3<float> turned = m.Transform(v);
    v = CVector3<float>(turned.x + k.LoopTranslationDelta.x, turned.y + k.LoopTranslationDelta.y,
                        turned.z + k.LoopTranslationDelta.z);
  }
  t.Rotate = r;
  t.Translate = CVector3<float>(v.x + s.x, v.y + s.y, v.z + s.z);
  return t;
}

void CMotionClipControl::ApplyClipTransform(const CRTSControl& source, const CMotionClipKey& k, float x) {
  if (x > 1.0f) {
    Local = GetLoopedTransform(source, k, x);
    // Local was built here rather than copied, so the world values must be derived from it again.
    UpdateWorldFromLocal();
  } else {
    CopyTransformStateFrom(source);
  }
}

// On success, source points to a control already updated for this key. Read it before evaluating
// another key, which may use the same source.
Result CMotionClipControl::EvaluateKey(std::size_t i, QVTime local, QVTime relative, CRTSControl*& source, float& x) {
  source = RtsSourceOf(i);
  // A key that names no source has nothing to play.
  if (source == nullptr) return QV_E_BAD_DATA;
  return EvaluateClip(Keys[i], *source, relative, local, x);
}

Result CMotionClipControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  std::int32_t loops = 0;
  const QVTime l = ToLocalTime(time, GetLastKeyTime(), loops);
  CRTSControl* s = nullptr;
  float x = 1.0f;
  if (UseSingleClip) {
    // The index is set apart from the keys, so it is checked before use.
    if (SingleClipIndex >= Keys.size()) return QV_E_RANGE;
    QV_TRY(EvaluateKey(SingleClipIndex, l, TickSum(std::int64_t(l) - Keys[SingleClipIndex].Time), s, x));
    ApplyClipTransform(*s, Keys[SingleClipIndex], x);
    return QV_OK;
  }
  std::uint32_t p = 0, q = 0;
  float w = 1.0f;
  const std::int32_t mode = FindClipBlend(l, p, q, w);
  if (mode == CB_NO_KEYS || HoldObjectTransform) {
    CaptureObjectTransform();
    return QV_OK;
  }
  if (mode == CB_BEFORE_FIRST || mode == CB_AFTER_LAST || mode == CB_SINGLE) {
    // Before the first key the relative time is held at 0, so the first clip shows its start.
    QV_TRY(EvaluateKey(p, l, mode == CB_BEFORE_FIRST ? 0 : TickSum(std::int64_t(l) - Keys[p].Time), s, x));
    ApplyClipTransform(*s, Keys[p], x);
    return QV_OK;
  }
  QV_TRY(EvaluateKey(p, l, TickSum(std::int64_t(l) - Keys[p].Time), s, x));
  // The transform is stored by value because the next EvaluateKey reuses s and x and may move the
  // same source.
  const CTransform<float> a = GetLoopedTransform(*s, Keys[p], x);
  QV_TRY(EvaluateKey(q, l, TickSum(std::int64_t(l) - Keys[q].Time), s, x));
  const CTransform<float> b = GetLoopedTransform(*s, Keys[q], x);
  BlendTransformsInto(Local, w, a, b);
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CMotionClipControl::SetControlledObject(CTelra* object) {
  return SourcesFollow(object, CControl::SetControlledObject(object));
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CMotionClipControl, CRTSControl, Layers)

QV_CLIP_HOLDER_CLONES(CMotionClipControl, CRTSControl)

Result CMotionClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  return CopyClipsTo<CMotionClipControl>(target, displaced, [](auto&) {});
}

Result CMotionClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::Load(stream, link, progress));
  return LoadClipPart(stream, link, 85);
}

Result CMotionClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  return QV_OK;
}


QV_CHILD_SLOTS_POSTLOAD(CMotionClipControl, CRTSControl, Layers)
Result CMotionClipControl::Save(CIoStream& stream, CProgress* progress) const {
  // The base part comes first, then the clip part; Load reads them in the same order.
  QV_TRY(CRTSControl::Save(stream, progress));
  return SaveClipPart(stream);
}

void CMotionClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMotionClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  DescribeClipPart(visitor);
  CRTSControl::DescribeMembers(visitor);
}

void CMotionClipControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& c : Layers) visitor.Visit(c.Get(), true);
  CRTSControl::EnumReferences(visitor);
}

std::uint64_t CMotionClipControl::GetMemorySize() const {
  // The base size already counts the CRTSControl part of this object, so it is subtracted once.
  // The static flags are counted as bits, eight to a byte.
  return CRTSControl::GetMemorySize() + sizeof(CMotionClipControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*) + Keys.capacity() * sizeof(CMotionClipKey) + ControlStatic.size() / 8;
}

}  // namespace QV
