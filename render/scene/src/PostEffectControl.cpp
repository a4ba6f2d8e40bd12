/*
 * Animates the variables of a post effect: each track holds the keys for the variable at the same
 * index, and evaluation blends two keys into that variable's four floats. Tracks and variables are
 * matched by position alone, so their counts must agree. Loading chooses between versioned keys,
 * which read themselves, and an older bare record, and both end up in the same track list.
 */
#include "qv/renderscene/PostEffectControl.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"
#include "qv/renderscene/PostEffect.h"
#include "KeyLists.h"

namespace QV {
namespace {

struct Float4Codec : TFieldCodec<std::array<float, 4>, int> {
  static void Describe(IMemberVisitor& m, const WString& n, std::array<float, 4>* v, bool) { ReportFloat4(m, n, *v); }
};

}  // namespace

const TFieldTable<CPostEffectVarKey>& CPostEffectVarKey::Fields() {
  static const TFieldTable<CPostEffectVarKey> table(nullptr, {
      Field<&CPostEffectVarKey::afData, Float4Codec>(u"afData"),
  });
  return table;
}

// Reads 4 + 4 + 4 + 16 = 28 bytes, the width ReadTracks checks the key count against; the two must
// change together.
Result CPostEffectVarKey::LoadUnversioned(CIoStream& stream) {
  QV_TRY(ReadI32(stream, Time));
  QV_TRY(ReadI32(stream, TransitionType));
  QV_TRY(ReadValue(stream, TransitionStrength));
  return ReadValue(stream, afData);
}

Result CPostEffectControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPostEffectControl>(out); }

Result CPostEffectControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // QV_NOTHING from the base leaves the effect untouched.
  if (Failed(base) || base == QV_NOTHING) return base;
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  auto* effect = ObjectCast<CPostEffect>(object);
  // With 3 tracks and 2 variables nothing is written at all, which also keeps the index below
  // within Variables.
  if (effect == nullptr || effect->Variables.size() != Tracks.size()) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < Tracks.size(); ++i) {
    VariableTrack& track = Tracks[i];
    // A track without keys leaves its variable at its present value.
    if (track.Keys.empty()) continue;
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    FindKeyIndexAtTime(time, track.Keys, track.LastIndex, f, lo, hi);
    // The later key of the pair supplies the transition that shapes the way towards it.
    const float e = track.Keys[hi].EvaluateTransition(f);
    const auto& a = track.Keys[lo].afData;
    const auto& b = track.Keys[hi].afData;
    // A plain blend per component: from 2 to 6 with e = 0.25 gives 2 + 4 * 0.25 = 3.
    for (std::size_t c = 0; c < 4; ++c) effect->Variables[i].Data[c] = a[c] + (b[c] - a[c]) * e;
    effect->SetModified(true);
  }
  return QV_OK;
}

QVTime CPostEffectControl::GetLastKeyTime() const {
  QVTime last = 0;
  bool any = false;
  for (const VariableTrack& t : Tracks)
    if (!t.Keys.empty()) {
      // Looks at each track's final key only, which relies on keys being sorted by time. The flag
      // keeps the initial 0 out of the comparison: tracks ending at -50 and -20 give -20. Without
      // any keys the result is 0.
      last = any ? std::max(last, t.Keys.back().Time) : t.Keys.back().Time;
      any = true;
    }
  return last;
}

Result CPostEffectControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CPostEffectControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Tracks = Tracks;
  return QV_OK;
}

// A u32 track count, then per track a u32 key count and the keys (a count of
// 0 keeps the keys a track has).
Result CPostEffectControl::ReadTracks(CIoStream& stream, bool unversionedKeys) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Even an empty track takes the 4 bytes of its key count.
  QV_TRY(CheckStreamCount(stream, count, 4));
  Tracks.resize(count);
  for (VariableTrack& track : Tracks) {
    if (!unversionedKeys) {
      QV_TRY(scene_keys::ReadOrKeep(stream, track.Keys, [&](CVarKey& k) { return k.Load(stream); }));
      continue;
    }
    std::uint32_t keys = 0;
    QV_TRY(ReadU32(stream, keys));
    QV_TRY(CheckStreamCount(stream, keys, 28));
    // Unlike the versioned branch, this replaces the keys, so a count of 0 empties the track.
    track.Keys.assign(keys, CVarKey());
    for (CVarKey& k : track.Keys) QV_TRY(k.LoadUnversioned(stream));
  }
  return QV_OK;
}

Result CPostEffectControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPostEffectControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return ReadTracks(stream, false);
}

Result CPostEffectControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CPostEffectControl, stream));
  // Class version 100 takes the bare key records; from 101 on each key loads itself.
  return ReadTracks(stream, StoredClassVersion(stream, rtti::CPostEffectControl) < 101);
}

Result CPostEffectControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Tracks.size())));
  for (const VariableTrack& track : Tracks) QV_TRY(scene_keys::Write(stream, track.Keys));
  return QV_OK;
}

void CPostEffectControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPostEffectControl Member");
  visitor.EnterGroup();
  for (std::size_t j = 0; j < Tracks.size(); ++j) {
    visitor.BeginListItem(static_cast<std::int32_t>(j));
    visitor.EnterGroup();
    // Shown read-only, since it is search state used by EvaluateData rather than a setting.
    visitor.MemberUInt(u"Last Index", &Tracks[j].LastIndex, true);
    DescribeListItems(visitor, Tracks[j].Keys);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CPostEffectControl::GetMemorySize() const {
  std::uint64_t n = CDataControl::GetMemorySize() + sizeof(Tracks);
  for (const VariableTrack& t : Tracks) n += sizeof(VariableTrack) + t.Keys.size() * sizeof(CVarKey);
  return n;
}

}  // namespace QV
