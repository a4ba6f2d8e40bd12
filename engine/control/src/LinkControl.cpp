/*
 * Places an object under a link object that changes over time, using a sorted list of keys that
 * each hold a link, an adjust transform and an inheritance value. Evaluation finds the key at or
 * before the time, composes the object's local transform with the key's adjust and then with the
 * link's world transform, and turns the result back into a local transform. ComputeKeyAdjust
 * solves the same chain backwards when a key is set. LastIndex and LastLinkObject carry the
 * current choice between calls: IsChangingAt and EvaluateRts set the link, GatherInputs and
 * RemoveLinkSpace read it. Loading queues link ids, which ResolveReferences hands to the keys in
 * the same order.
 */
#include "qv/control/LinkControl.h"
#include "qv/object/MemberReports.h"
#include "qv/object/Protocol.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

CMatrix4<float> Times(const CMatrix4<float>& a, const CMatrix4<float>& b) { return a * b; }

// A zero ratio counts as 1, so an axis with no ratio set leaves the link's translation undivided
// instead of dividing by zero.
float SafeRatio(float r) { return r != 0.0f ? r : 1.0f; }

}  // namespace

// ---------------------------------------------------------------- key

Result CLinkControl::CLinkKey::LoadKey(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CLinkControlCLinkKey, v));
  // This queues the link's id and leaves LinkObject unset. ResolveReferences fills it in later, so
  // a freshly loaded key has no usable link yet.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(stream.Read(&Adjust, sizeof(Adjust), sizeof(Adjust)));
  return ReadI32(stream, Inherited);
}

Result CLinkControl::CLinkKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CLinkControlCLinkKey));
  QV_TRY(WriteObjectReference(stream, LinkObject));
  QV_TRY(stream.Write(&Adjust, sizeof(Adjust)));
  return WriteValue(stream, Inherited);
}

void CLinkControl::CLinkKey::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberObject(u"LinkObject", LinkObject);
  DescribeTransformMembers(visitor, u"Adjust", Adjust, false);
  visitor.MemberInt(u"Inherited", &Inherited, false);
}

// ---------------------------------------------------------------- control

CLinkControl::CLinkControl(const CLinkControl& other)
    : CRTSControl(other), ShareRatio(other.ShareRatio), Keys(other.Keys) {}

Result CLinkControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLinkControl>(out); }

// Returns -1 both for an empty list and for a time before the first key, so callers need one test
// for "no key in force". With keys at 0 and 4800, time 2000 gives index 0. The hint is where the
// search starts; a negative one, as LastIndex is when no key was in force, becomes 0 before the
// unsigned conversion.
std::int32_t CLinkControl::KeyAtOrBefore(QVTime time, std::int32_t hint) const {
  std::uint32_t cached = hint < 0 ? 0u : static_cast<std::uint32_t>(hint);
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  const std::int32_t code = FindKeyIndexAtTime(time, Keys, cached, f, lo, hi);
  if (code == KS_NO_KEYS || code == KS_BEFORE_FIRST) return -1;
  return static_cast<std::int32_t>(lo);
}

// Builds the link's matrix as this key inherits it. EvaluateRts, ComputeKeyAdjust and
// RemoveLinkSpace all use it, so that what one composes the others can take out again.
CMatrix4<float> CLinkControl::LinkMatrix(const CLinkKey& k) const {
  CMatrix4<float> m;
  const CSpatial* l = k.LinkObject;
  if (l == nullptr) return m;
  // For this value the upper 3x3 comes from WorldRotate, which leaves the link's scale out, and
  // the last column is fixed at 0, 0, 0, 1. Other values copy the link's world matrix as it is.
  if (k.Inherited == 448) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m(r, c) = l->WorldRotate(r, c);
      m(r, 3) = 0.0f;
    }
  } else {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m(r, c) = l->WorldMatrix(r, c);
  }
  // Each translation axis is divided by its own ratio: a link at x = 10 with ShareRatio.x = 2
  // contributes 5, so the object follows half of the link's movement on that axis.
  m(3, 0) = l->WorldMatrix(3, 0) / SafeRatio(ShareRatio.x);
  m(3, 1) = l->WorldMatrix(3, 1) / SafeRatio(ShareRatio.y);
  m(3, 2) = l->WorldMatrix(3, 2) / SafeRatio(ShareRatio.z);
  m(3, 3) = k.Inherited == 448 ? 1.0f : l->WorldMatrix(3, 3);
  return m;
}

// Stores the key in time order and, unless the caller keeps its own Adjust, works out a new one
// from the object's current pose. The key is taken by value because its time may be changed here.
Result CLinkControl::SetKey(CLinkKey key, bool keepAdjust, std::int32_t mode, const CMatrix4<float>& reference,
                            const CMatrix4<float>* local) {
  // In this state the key goes to time 0, whatever time the caller gave.
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  std::size_t index = 0;
  QV_TRY(SetSortedKey(
      Keys, key, [](CLinkKey& stored, const CLinkKey& k) { stored = k; },
      [keepAdjust](CLinkKey& k) {
        if (!keepAdjust) k.Adjust = CTransform<float>::Identity();
      },
      &index));
  // This has to follow the insertion, since index is where the sorted insert put the key and the
  // calculation reads the link and Inherited from the stored copy.
  if (!keepAdjust) ComputeKeyAdjust(index, mode, reference, local);
  SetModified(true);
  return QV_OK;
}

// EvaluateRts computes world = local * Adjust * link. This solves that for Adjust: W starts as the
// wanted world matrix, the link is taken out of it, and the inverse of the local matrix is
// multiplied in front. Without an object or with an index past the end, the key stays as it was.
void CLinkControl::ComputeKeyAdjust(std::size_t index, std::int32_t mode, const CMatrix4<float>& R,
                                    const CMatrix4<float>* local) {
  CSpatial* o = GetSpatial();
  if (o == nullptr || index >= Keys.size()) return;
  CLinkKey& k = Keys[index];
  // A caller may supply the local matrix to solve against; otherwise the object's present one is
  // used.
  const CMatrix4<float> L = local ? *local : o->Local.GetMatrix();
  CMatrix4<float> W;
  if (k.LinkObject == nullptr) {
    // With no link there is nothing to remove, so the wanted matrix is the current world matrix
    // and the object stays where it is.
    W = o->WorldMatrix;
  } else {
    const CSpatial* l = k.LinkObject;
    // The reference's translation is read as a point in the link's space and taken to world space.
    // It is then divided by ShareRatio like the translation in LinkMatrix, so both are on the same
    // scale.
    CVector3<float> p = l->WorldMatrix.TransformCoord(R.GetTranslation());
    p = CVector3<float>(p.x / SafeRatio(ShareRatio.x), p.y / SafeRatio(ShareRatio.y), p.z / SafeRatio(ShareRatio.z));
    if (mode == 0) {
      // Mode 0 keeps the whole current world pose. Mode 1 keeps rotation and scale but moves the
      // object to p. Mode 2 also takes the link's rotation and keeps just the object's own scale.
      // Other modes start from the local matrix.
      W = o->WorldMatrix;
    } else if (mode == 1) {
      W = o->WorldMatrix;
      W.SetTranslation(p);
    } else if (mode == 2) {
      CMatrix3<float> rotO, rotL;
      CVector3<float> tO, sO, tL, sL;
      DecomposeMatrix4(o->WorldMatrix, rotO, tO, sO);
      DecomposeMatrix4(l->WorldMatrix, rotL, tL, sL);
      W = CMatrix4<float>::Compose(rotL, p, sO);
    } else {
      W = L;
    }
    // The same LinkMatrix and inheritance value are used here as in EvaluateRts. If the two
    // differed, the object would jump when the key is first evaluated.
    RemoveParentWorldRecords(W, l->WorldScale, l->WorldRotate, LinkMatrix(k), static_cast<std::uint32_t>(k.Inherited));
    if (mode == 1 || mode == 2) {
      // The reference's rotation goes in front of the link-relative one. Just the 3x3 part is
      // replaced, so the translation found above stays.
      const CMatrix3<float> upper = R.GetMatrix3() * W.GetMatrix3();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) W(r, c) = upper(r, c);
    }
  }
  CTransform<float> adjust;
  // If the product cannot be expressed as a transform, Adjust keeps the value it had.
  if (CTransform<float>::FromMatrix(adjust, Times(InverseOrIdentity(L), W)) == QV_OK) k.Adjust = adjust;
}

// Null can mean either that no key is in force yet or that the key in force has no link. The
// search starts from 0 and leaves LastIndex alone, so asking about another time does not disturb
// evaluation.
CSpatial* CLinkControl::GetLinkObjectAt(QVTime time) const {
  const std::int32_t i = KeyAtOrBefore(time, 0);
  return i < 0 ? nullptr : Keys[static_cast<std::size_t>(i)].LinkObject;
}

// Adjust is not recalculated, so the old adjustment now applies relative to the new link and the
// object's pose can change.
Result CLinkControl::SetKeyLinkObject(std::size_t index, CSpatial* object) {
  if (index >= Keys.size()) return QV_E_RANGE;
  Keys[index].LinkObject = object;
  SetModified(true);
  return QV_OK;
}

Result CLinkControl::RemoveKeyAt(std::size_t index) {
  if (index >= Keys.size()) return QV_E_RANGE;
  Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(index));
  return QV_OK;
}

Result CLinkControl::RemoveKeysInRange(QVTime start, QVTime end, bool open) {
  // Walking from the back keeps the indices still to be visited valid while keys are erased.
  for (std::size_t i = Keys.size(); i-- > 0;) {
    const QVTime t = Keys[i].Time;
    // An open range spares keys exactly on its ends. For 0 to 4800 with keys at 0, 2400 and 4800,
    // open removes just 2400 and closed removes all three.
    if (open ? (start < t && t < end) : (start <= t && t <= end)) {
      Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(i));
      SetModified(true);
    }
  }
  return QV_OK;
}

// Takes the link and then the Adjust out of a world matrix, the reverse of the order in which
// EvaluateRts puts them in. It works from the key and link that were last in force, so one of them
// must have been chosen beforehand.
void CLinkControl::RemoveLinkSpace(CMatrix4<float>& matrix) const {
  // LastIndex can be older than the key list, so it is checked against the current size as well as
  // for -1.
  if (LastIndex < 0 || static_cast<std::size_t>(LastIndex) >= Keys.size()) return;
  const CLinkKey& k = Keys[static_cast<std::size_t>(LastIndex)];
  if (LastLinkObject != nullptr)
    RemoveParentWorldRecords(matrix, LastLinkObject->WorldScale, LastLinkObject->WorldRotate, LinkMatrix(k),
                             static_cast<std::uint32_t>(k.Inherited));
  CMatrix3<float> s, r;
  CMatrix4<float> m;
  TransformToWorldRecords(k.Adjust, s, r, m);
  RemoveParentWorldRecords(matrix, s, r, m, 0);
}

Result CLinkControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  if (!Active) return QV_NOTHING;
  CSpatial* o = GetSpatial();
  if (o == nullptr) return QV_E_INVALID_ARG;
  const std::int32_t i = KeyAtOrBefore(time, LastIndex);
  if (i < 0) {
    // Before the first key the object behaves as an ordinary child: the parent is recorded as its
    // link, so GatherInputs still gathers it.
    LastLinkObject = o->GetParent();
    LastIndex = -1;
    CaptureObjectTransform();
    return QV_NOTHING;
  }
  const CLinkKey& k = Keys[static_cast<std::size_t>(i)];
  LastLinkObject = k.LinkObject;
  LastIndex = i;
  Local = o->Local;
  // The chain starts from the local transform alone, without the parent, because the link takes
  // the parent's place.
  TransformToWorldRecords(Local, WorldScale, WorldRotate, WorldMatrix);
  CMatrix3<float> as, ar;
  CMatrix4<float> am;
  TransformToWorldRecords(k.Adjust, as, ar, am);
  // Adjust comes before the link, so it is an offset within the link's space and moves along with
  // it.
  ComposeWithParentWorldRecords(WorldScale, WorldRotate, WorldMatrix, as, ar, am, 0);
  if (LastLinkObject != nullptr)
    ComposeWithParentWorldRecords(WorldScale, WorldRotate, WorldMatrix, LastLinkObject->WorldScale,
                                  LastLinkObject->WorldRotate, LinkMatrix(k), static_cast<std::uint32_t>(k.Inherited));
  // The result is a world matrix, but the control delivers a local transform, so it is expressed
  // relative to the object again.
  WorldMatrixToLocalTransform(WorldMatrix, *o, Local);
  return QV_OK;
}

Result CLinkControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  const std::int32_t i = KeyAtOrBefore(time, 0);
  if (i < 0) return QV_OK;
  const std::size_t at = static_cast<std::size_t>(i);
  if (Keys[at].LinkObject) Keys[at].LinkObject->RaiseRtsDepth(time, depth, probe);
  // The link of the following key is included too, so both sides of a coming switch raise the
  // depth.
  if (at + 1 < Keys.size() && Keys[at + 1].LinkObject) Keys[at + 1].LinkObject->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

// Depends on LastLinkObject having been set by IsChangingAt or EvaluateRts. After
// SetModified(true) it is null and nothing is gathered until one of them has run.
Result CLinkControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  if (LastLinkObject != nullptr) LastLinkObject->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

// Reports whether the link differs from the one last seen, and records the new one for
// GatherInputs. Moving between two keys that share a link reports no change.
bool CLinkControl::IsChangingAt(QVTime time) {
  CSpatial* previous = LastLinkObject;
  CSpatial* o = GetSpatial();
  if (o == nullptr || Keys.empty()) {
    LastLinkObject = nullptr;
    return previous != nullptr;
  }
  const std::int32_t i = KeyAtOrBefore(time, LastIndex);
  LastLinkObject = i < 0 ? o->GetParent() : Keys[static_cast<std::size_t>(i)].LinkObject.Get();
  // Done whenever a link is in force, even an unchanged one, since the link itself can move while
  // the key stays the same.
  if (LastLinkObject != nullptr) o->ForceUpdateToRoot();
  return LastLinkObject != previous;
}

Result CLinkControl::CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times,
                                     std::vector<float>& priorities, std::vector<QVTime>& ranges) {
  const std::int32_t i = KeyAtOrBefore(start, LastIndex);
  if (i < 0) return QV_OK;
  // The sum is made in 64 bits so that a late start plus a long length cannot overflow.
  const std::int64_t end = std::int64_t(start) + length;
  for (std::size_t k = static_cast<std::size_t>(i); k < Keys.size(); ++k) {
    const QVTime t = Keys[k].Time;
    if (t >= end) break;
    // The key in force at the start is skipped because it is not a new event, and the end is
    // exclusive. From 0 with length 4800, keys at 0, 2400 and 4800 yield just 2400. The three
    // lists grow together, one entry per key.
    if (t > start) {
      times.push_back(t);
      priorities.push_back(Priority);
      ranges.push_back(1200);
    }
  }
  return QV_OK;
}

int CLinkControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  const std::int32_t i = KeyAtOrBefore(time, LastIndex);
  if (i < 0) return 0;
  const QVTime t = Keys[static_cast<std::size_t>(i)].Time;
  // The later start wins, and Priority decides between equal starts. A return of 2 means this
  // control took the lead; 0 leaves the caller's values as they were.
  if (bestStart < t || (bestStart == t && Priority > bestPriority)) {
    // Divides the key time by Frequency, so 2400 at Frequency 2 is stored as 1200. A zero
    // Frequency keeps the key time and avoids the division.
    bestStart = Frequency != 0.0f ? RoundTicks(static_cast<float>(t) / Frequency) : t;
    bestPriority = Priority;
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------- object protocol

void CLinkControl::SetModified(bool modified) {
  // Forgetting the link makes the next IsChangingAt report a change as soon as it finds one, even
  // if it is the same object as before.
  if (modified) LastLinkObject = nullptr;
  CRTSControl::SetModified(modified);
}

Result CLinkControl::RemapReferences(const CloneMap& map) {
  for (CLinkKey& k : Keys) {
    if (k.LinkObject == nullptr) continue;
    // A link that was not cloned along is absent from the map, and the key goes on pointing at the
    // original object.
    auto it = map.find(k.LinkObject);
    if (it != map.end()) k.LinkObject = ObjectCast<CSpatial>(it->second);
  }
  return QV_OK;
}

Result CLinkControl::RelinkByName(CBase* root) {
  // Keys hold direct object links, and this control does not look them up by name, so it refuses
  // as soon as it has a key.
  if (!Keys.empty()) return QV_E_UNSUPPORTED_EVAL;
  return CRTSControl::RelinkByName(root);
}

Result CLinkControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CLinkControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CLinkControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  t->LastIndex = LastIndex;
  t->ShareRatio = ShareRatio;
  // The copy must find its link again from its own keys, not carry over the source's.
  t->LastLinkObject = nullptr;
  return QV_OK;
}

Result CLinkControl::LoadKeyList(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 92));
  // Keys are read into a local list and moved in at the end, so a failed load leaves the existing
  // ones in place. Two keys at the same time count as out of order here.
  std::vector<CLinkKey> keys(count);
  for (CLinkKey& k : keys) QV_TRY(k.LoadKey(stream, link));
  // The link ids are queued in stored order; keys are resolved in that
  // order, so an out-of-order record is refused rather than re-sorted.
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i].Time <= keys[i - 1].Time) return QV_E_BAD_DATA;
  Keys = std::move(keys);
  return QV_OK;
}

QV_LOAD_PARTS(CLinkControl, CRTSControl)

Result CLinkControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy && v < 208) QV_TRY(LoadSeparateRuns(stream, link, v));
  else QV_TRY(LoadKeyList(stream, link));
  // These older records hold no ratio, so 1 is used on each axis and the link's translation
  // applies in full. Reading one anyway would take bytes belonging to whatever follows.
  if (legacy && v < 207) {
    ShareRatio = CVector3<float>(1, 1, 1);
    return QV_OK;
  }
  return stream.Read(&ShareRatio, sizeof(ShareRatio), sizeof(ShareRatio));
}

// Layouts before 2.08 store the offsets, the link ids, the key times and
// the inheritance flags as runs of their own; the offsets give the key
// count and every other run must match it.
Result CLinkControl::LoadSeparateRuns(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  if (StoredClassVersion(stream, rtti::CRTSControl) < 202) SlaveMode = SM_CURRENT_WORLD;
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  std::vector<CTransform<float>> adjust;
  if (v >= 206) {
    QV_TRY(ReadArray(stream, adjust, n));
  } else {
    // Before 206 the offsets are full matrices. One that cannot be turned into a transform becomes
    // identity for its key, and the rest of the load goes on.
    std::vector<CMatrix4<float>> matrices;
    QV_TRY(ReadArray(stream, matrices, n));
    adjust.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
      if (CTransform<float>::FromMatrix(adjust[i], matrices[i]) != QV_OK) adjust[i] = CTransform<float>::Identity();
  }

  std::uint32_t idCount = 0;
  QV_TRY(ReadU32(stream, idCount));
  if (idCount != n) return QV_E_BAD_DATA;
  // Ids are 8 bytes wide from 204 on and 4 bytes before that, so three keys in a 203 record take
  // 12 bytes here.
  const std::uint64_t idSize = v > 203 ? 8 : 4;
  QV_TRY(CheckStreamCount(stream, idCount, idSize));
  for (std::uint32_t i = 0; i < idCount; ++i)
    QV_TRY(idSize == 8 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));

  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, v, times, 2, 6));
  if (times.size() != n) return QV_E_BAD_DATA;
  // Converted before the keys are built, so the order check below compares final tick values.
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);

  std::vector<std::int32_t> inherited;
  // From 206 on the values are stored as they are. In 203 to 205 there is a byte per key, so 1, 0,
  // 1 becomes 448, 0, 448. Earlier records have no such run and use one value for all keys: 448
  // from 200 on, otherwise 0.
  if (v >= 206) {
    QV_TRY(ReadU32(stream, idCount));
    QV_TRY(ReadArray(stream, inherited, idCount));
  } else if (v >= 203) {
    std::vector<std::uint8_t> flags;
    QV_TRY(ReadU32(stream, idCount));
    QV_TRY(ReadArray(stream, flags, idCount));
    for (std::uint8_t f : flags) inherited.push_back(f != 0 ? 448 : 0);
  } else {
    inherited.assign(n, v >= 200 ? 448 : 0);
  }
  if (inherited.size() != n) return QV_E_BAD_DATA;

  // These two runs are not kept, but they must be read so that the stream stands after them for
  // whatever is loaded next.
  if (v >= 201 && v < 206) {
    std::uint32_t count = 0;
    std::vector<std::uint32_t> dropped;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(ReadArray(stream, dropped, count));
    std::vector<CMatrix4<float>> droppedMatrices;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(ReadArray(stream, droppedMatrices, count));
  }

  std::vector<CLinkKey> keys(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    keys[i].Time = times[i];
    keys[i].Adjust = adjust[i];
    keys[i].Inherited = inherited[i];
    if (i > 0 && keys[i].Time <= keys[i - 1].Time) return QV_E_BAD_DATA;
  }
  Keys = std::move(keys);
  return QV_OK;
}

Result CLinkControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  // Takes one reference per key in stored order, after the base class has taken its own. Changing
  // either order would give keys the wrong links.
  for (CLinkKey& k : Keys) k.LinkObject = ResolveNextReferenceAs<CSpatial>(stream, link);
  return QV_OK;
}

// The order must mirror the load: base part, key count, keys, then the ratio.
Result CLinkControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CLinkKey& k : Keys) QV_TRY(k.Save(stream));
  return stream.Write(&ShareRatio, sizeof(ShareRatio));
}

void CLinkControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CLinkControl Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"LastIndex", &LastIndex, true);
  visitor.MemberObject(u"LastLinkObject", LastLinkObject);
  visitor.MemberVector3(u"ShareRatio", &ShareRatio.x, false);
  ReportItemGroups(visitor, Keys);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CLinkControl::GetMemorySize() const {
  // Swaps the base class's object size for this one's and counts keys by capacity, so reserved
  // slots are included.
  return CRTSControl::GetMemorySize() + sizeof(CLinkControl) - sizeof(CRTSControl) + Keys.capacity() * sizeof(CLinkKey);
}

Result CTurntableControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CTurntableControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The record is a CLinkControl record followed by this class's own version number, which must be
  // read to keep the stream in step.
  QV_TRY(CLinkControl::LoadLegacy(stream, link, progress));
  return ReadClassVersion(rtti::CTurntableControl, stream);
}

void CTurntableControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTurntableControl Member");
  CLinkControl::DescribeMembers(visitor);
}

}  // namespace QV
