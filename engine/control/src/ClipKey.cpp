/*
 * Loads, saves and describes two kinds of clip key, and fills the first kind from records of older
 * controls. Load reads a version and uses it to pick the fields present and to convert old forms,
 * such as millisecond times or whole loop counts, into the current members. Save writes the newest
 * layout only, and its order has to match the reads in Load. Values that an old record lacks are
 * not reset, so the key keeps what it held before loading.
 */
#include "qv/control/ClipKey.h"

#include <algorithm>
#include <cstdint>

#include "qv/persistence/StreamIo.h"

namespace QV {

Result CClipKey::Load(CIoStream& stream) {
  // The transition part comes before the version of this class; CMotionClipKey has it the other
  // way round.
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CClipKey, v));
  if (v >= 105) {
    QV_TRY(ReadI32(stream, TransitionRange));
  } else {
    float ms = 0.0f;
    QV_TRY(ReadValue(stream, ms));
    // Before 105 the range was a float in milliseconds. At 6000 ticks per second, 250 ms becomes
    // 1500 ticks.
    TransitionRange = RoundTicks(ms * 6000.0f / 1000.0f);
  }
  QV_TRY(ReadI32(stream, ClipID));
  if (v >= 108) {
    QV_TRY(ReadValue(stream, LoopCount));
  } else {
    // Before 108 the count was a whole number. It has to go through an integer, because its bits
    // read directly as a float would give a different value.
    std::uint32_t loops = 0;
    QV_TRY(ReadU32(stream, loops));
    LoopCount = static_cast<float>(loops);
  }
  if (v < 104) {
    // The two values are read only to move the stream on to LengthOffset, which exists in these
    // old records alone and is not written by Save.
    std::uint32_t skipped[2] = {};
    QV_TRY(ReadValue(stream, skipped[0]));
    QV_TRY(ReadValue(stream, skipped[1]));
    QV_TRY(ReadI32(stream, LengthOffset));
  }
  QV_TRY(ReadValue(stream, Frequency));
  QV_TRY(ReadBool8(stream, Persist));
  QV_TRY(ReadValue(stream, Priority));
  QV_TRY(ReadBool8(stream, Reverse));
  QV_TRY(ReadI32(stream, TimeWarpType));
  QV_TRY(ReadValue(stream, TimeWarpStrength));
  if (v >= 101) QV_TRY(ReadU32(stream, Channel));
  if (v >= 103) {
    QV_TRY(ReadI32(stream, Length));
    // Length is stored from 103 on but in ticks only from 105, so just versions 103 and 104 need
    // converting.
    if (v < 105) ConvertLegacyTimeToTicks(Length);
  }
  // Some versions carry extra bytes, 28 in 106 and 2 in 107 and 108. They have no use here but
  // must be consumed, or whatever is read next would start too early.
  if (v == 106) {
    std::uint8_t skipped[28];
    QV_TRY(stream.Read(skipped, sizeof(skipped), sizeof(skipped)));
  }
  if (v == 107 || v == 108) {
    std::uint8_t skipped[2];
    QV_TRY(stream.Read(skipped, sizeof(skipped), sizeof(skipped)));
  }
  if (v >= 200) QV_TRY(ReadI32(stream, StartOffset));
  return QV_OK;
}

Result CClipKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  // From here on the order is the one Load follows for versions of 200 and above, ending with
  // StartOffset.
  QV_TRY(WriteKeyVersion(stream, rtti::CClipKey));
  QV_TRY(WriteValue(stream, TransitionRange));
  QV_TRY(WriteValue(stream, ClipID));
  QV_TRY(WriteValue(stream, LoopCount));
  QV_TRY(WriteValue(stream, Frequency));
  QV_TRY(WriteBool8(stream, Persist));
  QV_TRY(WriteValue(stream, Priority));
  QV_TRY(WriteBool8(stream, Reverse));
  QV_TRY(WriteValue(stream, TimeWarpType));
  QV_TRY(WriteValue(stream, TimeWarpStrength));
  QV_TRY(WriteValue(stream, Channel));
  QV_TRY(WriteValue(stream, Length));
  return WriteValue(stream, StartOffset);
}

void CClipKey::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kWarps[] = {u"TT_LINEAR", u"TT_STEP", u"TT_EASE_OUT", u"TT_EASE_IN", u"TT_EASE_OUT_IN",
                                   u"TT_EASE_IN_OUT"};
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberInt(u"TransitionRange", &TransitionRange, false);
  visitor.MemberInt(u"ClipID", &ClipID, false);
  visitor.MemberFloat(u"LoopCount", &LoopCount, false);
  visitor.MemberFloat(u"Frequency", &Frequency, false);
  visitor.MemberBool(u"Persist", &Persist, false);
  visitor.MemberFloat(u"Priority", &Priority, false);
  visitor.MemberBool(u"Reverse", &Reverse, false);
  visitor.MemberEnum(u"TimeWarpType", &TimeWarpType, kWarps, 6, false);
  visitor.MemberFloat(u"TimeWarpStrength", &TimeWarpStrength, false);
  visitor.MemberUInt(u"Channel", &Channel, false);
  visitor.MemberInt(u"Length", &Length, false);
  visitor.MemberInt(u"StartOffset", &StartOffset, false);
  CTransitionKey::DescribeMembers(visitor);
}

}  // namespace QV

namespace QV {

namespace {

// A millisecond time of an older record, rounded and then converted.
Result ReadLegacyTime(CIoStream& stream, bool asInt, QVTime& out) {
  if (asInt) {
    QV_TRY(ReadI32(stream, out));
  } else {
    float ms = 0.0f;
    QV_TRY(ReadValue(stream, ms));
    // The fraction is dropped before the conversion, so 33.4 ms counts as 33 ms.
    out = RoundTicks(ms);
  }
  ConvertLegacyTimeToTicks(out);
  return QV_OK;
}

}  // namespace

Result CClipKey::InitFromLegacyRecord(CIoStream& stream, std::int32_t controlVersion) {
  std::uint32_t loops = 1;
  QVTime dropped = 0;
  // Control versions below 204 have one fixed layout; later ones begin with a revision of their
  // own. Neither branch sets Time, unlike the two shorter records.
  if (controlVersion < 204) {
    float unused[3] = {};
    float rangeMs = 1200.0f;
    std::uint8_t persist = 0, filler[3];
    QV_TRY(ReadValue(stream, Frequency));
    QV_TRY(ReadI32(stream, ClipID));
    QV_TRY(ReadU32(stream, loops));
    QV_TRY(ReadValue(stream, unused[0]));
    QV_TRY(ReadValue(stream, unused[1]));
    QV_TRY(ReadValue(stream, rangeMs));
    QV_TRY(ReadValue(stream, Priority));
    QV_TRY(ReadValue(stream, unused[2]));
    QV_TRY(ReadValue(stream, persist));
    // The flag takes one byte and the filler three, which together make up four bytes of the
    // record.
    QV_TRY(stream.Read(filler, sizeof(filler), sizeof(filler)));
    TransitionRange = RoundTicks(rangeMs);
    ConvertLegacyTimeToTicks(TransitionRange);
    Persist = persist != 0;
  } else {
    std::uint32_t major = 0, minor = 0;
    QV_TRY(ReadU32(stream, major));
    QV_TRY(ReadU32(stream, minor));
    // Revision 2.2 becomes 202. The 64-bit type keeps the product from overflowing whatever the
    // two stored numbers are.
    const std::int64_t r = std::int64_t(major) * 100 + minor;
    QV_TRY(ReadValue(stream, Frequency));
    QV_TRY(ReadI32(stream, ClipID));
    QV_TRY(ReadU32(stream, loops));
    // Three times in this record are not kept but still have to be read in the form the revision
    // uses: integers above 200, floats up to it. TransitionRange is an integer in both cases.
    QV_TRY(ReadLegacyTime(stream, r > 200, dropped));
    QV_TRY(ReadLegacyTime(stream, r > 200, dropped));
    QV_TRY(ReadI32(stream, TransitionRange));
    ConvertLegacyTimeToTicks(TransitionRange);
    QV_TRY(ReadValue(stream, Priority));
    QV_TRY(ReadLegacyTime(stream, r > 200, dropped));
    QV_TRY(ReadBool8(stream, Persist));
    QV_TRY(ReadI32(stream, TransitionType));
    QV_TRY(ReadBool8(stream, Reverse));
    if (r >= 202) {
      std::int32_t unused = 0;
      QV_TRY(ReadI32(stream, unused));
      QV_TRY(ReadI32(stream, TimeWarpType));
      QV_TRY(ReadValue(stream, TimeWarpStrength));
    }
  }
  // A stored 0 stays 0 here, while the short and tiny records raise it to 1.
  LoopCount = static_cast<float>(loops);
  return QV_OK;
}

Result CClipKey::InitFromShortRecord(CIoStream& stream) {
  float time = 0.0f, rangeMs = 0.0f, unusedFloat = 0.0f;
  std::uint32_t id = 0, loops = 0, unused = 0;
  QV_TRY(ReadValue(stream, time));
  QV_TRY(ReadValue(stream, rangeMs));
  QV_TRY(ReadU32(stream, id));
  QV_TRY(ReadU32(stream, loops));
  QV_TRY(ReadU32(stream, unused));
  QV_TRY(ReadValue(stream, unusedFloat));
  // Converts the range in place, before it is rounded below. Everything is read into locals first,
  // so a failing read leaves the key unchanged.
  MsToFrameTicks(rangeMs);
  Time = RoundTicks(time);
  TransitionRange = RoundTicks(rangeMs);
  ClipID = static_cast<std::int32_t>(id);
  // A count of 0 becomes 1, and 3 stays 3.
  LoopCount = static_cast<float>(std::max<std::uint32_t>(loops, 1));
  return QV_OK;
}

Result CClipKey::InitFromTinyRecord(CIoStream& stream) {
  float time = 0.0f;
  std::uint32_t id = 0, loops = 0;
  QV_TRY(ReadValue(stream, time));
  QV_TRY(ReadU32(stream, id));
  QV_TRY(ReadU32(stream, loops));
  // Assigned only after all three reads have succeeded. TransitionRange is not part of this record
  // and keeps its value.
  Time = RoundTicks(time);
  ClipID = static_cast<std::int32_t>(id);
  LoopCount = static_cast<float>(std::max<std::uint32_t>(loops, 1));
  return QV_OK;
}

// ---------------------------------------------------------------- motion clip key

Result CMotionClipKey::Load(CIoStream& stream) {
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CMotionClipKey, v));
  QV_TRY(CTimeKey::Load(stream));
  QV_TRY(ReadI32(stream, ClipID));
  if (v == 100) {
    std::uint32_t loops = 0;
    QV_TRY(ReadU32(stream, loops));
    LoopCount = static_cast<float>(loops);
  } else {
    QV_TRY(ReadValue(stream, LoopCount));
  }
  QV_TRY(ReadValue(stream, Frequency));
  QV_TRY(ReadBool8(stream, Reverse));
  QV_TRY(ReadI32(stream, TimeWarpType));
  QV_TRY(ReadValue(stream, TimeWarpStrength));
  QV_TRY(ReadI32(stream, Length));
  if (v >= 103) {
    QV_TRY(ReadU32(stream, Attribute));
  } else {
    std::uint8_t flat = 0, accumulate = 0;
    QV_TRY(ReadValue(stream, flat));
    QV_TRY(ReadValue(stream, accumulate));
    // Before 103 the two root options were separate bytes. They are folded into the bit mask used
    // since: 1 and 0 give kFlatRoot alone.
    Attribute = (flat ? kFlatRoot : 0u) | (accumulate ? kAccumulateRoot : 0u);
  }
  QV_TRY(ReadI32(stream, ForwardOffsetWeight0));
  QV_TRY(ReadI32(stream, ForwardOffsetWeight1));
  // The backward pair is stored with weight 1 ahead of weight 0, the reverse of the forward pair,
  // and Save keeps that order.
  QV_TRY(ReadI32(stream, BackwardOffsetWeight1));
  QV_TRY(ReadI32(stream, BackwardOffsetWeight0));
  if (v >= 102) {
    QV_TRY(ReadI32(stream, eForwardTransition));
    QV_TRY(ReadI32(stream, eBackwardTransition));
    QV_TRY(ReadValue(stream, ForwardTransitionStrength));
    QV_TRY(ReadValue(stream, BackwardTransitionStrength));
  }
  if (v >= 104) QV_TRY(ReadI32(stream, kStartOffset));
  if (v < 105) {
    // Older keys could hold windows reaching past the clip; keep them inside.
    const float f = Frequency != 0.0f ? Frequency : 1.0f;
    // The played length: 1000 ticks looped 2.5 times at frequency 2 give 2500 / 2 = 1250. A
    // frequency of 0 counts as 1 to avoid dividing by zero, and a negative Length gives 0.
    const QVTime d = Length < 0 ? 0 : RoundTicks(static_cast<float>(RoundTicks(static_cast<float>(Length) * LoopCount)) / f);
    ForwardOffsetWeight0 = std::max<QVTime>(ForwardOffsetWeight0, 0);
    // Negating INT32_MIN would overflow, so that one value is replaced by the largest integer.
    const QVTime least = d > INT32_MIN ? -d : INT32_MAX;
    // Weight 0 must already be limited, as it is the upper bound here. With d = 1250 and weight 0
    // at 0, a weight 1 of 300 becomes 0 and one of -2000 becomes -1250.
    ForwardOffsetWeight1 = std::max<QVTime>(std::min(ForwardOffsetWeight1, ForwardOffsetWeight0), least);
    BackwardOffsetWeight0 = std::max<QVTime>(BackwardOffsetWeight0, 0);
    BackwardOffsetWeight1 = std::max<QVTime>(std::min(BackwardOffsetWeight1, BackwardOffsetWeight0), least);
  }
  return QV_OK;
}

Result CMotionClipKey::Save(CIoStream& stream) const {
  // The version goes ahead of the CTimeKey part, because Load needs it in that place.
  QV_TRY(WriteKeyVersion(stream, rtti::CMotionClipKey));
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteValue(stream, ClipID));
  QV_TRY(WriteValue(stream, LoopCount));
  QV_TRY(WriteValue(stream, Frequency));
  QV_TRY(WriteBool8(stream, Reverse));
  QV_TRY(WriteValue(stream, TimeWarpType));
  QV_TRY(WriteValue(stream, TimeWarpStrength));
  QV_TRY(WriteValue(stream, Length));
  QV_TRY(WriteValue(stream, Attribute));
  QV_TRY(WriteValue(stream, ForwardOffsetWeight0));
  QV_TRY(WriteValue(stream, ForwardOffsetWeight1));
  QV_TRY(WriteValue(stream, BackwardOffsetWeight1));
  QV_TRY(WriteValue(stream, BackwardOffsetWeight0));
  QV_TRY(WriteValue(stream, eForwardTransition));
  QV_TRY(WriteValue(stream, eBackwardTransition));
  QV_TRY(WriteValue(stream, ForwardTransitionStrength));
  QV_TRY(WriteValue(stream, BackwardTransitionStrength));
  return WriteValue(stream, kStartOffset);
}

void CMotionClipKey::DescribeMembers(IMemberVisitor& visitor) {
  // One list of names serves the time warp and both transitions, so the three members share the
  // same numbering. The 6 in each call is the length of the list.
  static const WString kWarps[] = {u"TT_LINEAR", u"TT_STEP", u"TT_EASE_OUT", u"TT_EASE_IN", u"TT_EASE_OUT_IN",
                                   u"TT_EASE_IN_OUT"};
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberInt(u"ClipID", &ClipID, false);
  visitor.MemberFloat(u"LoopCount", &LoopCount, false);
  visitor.MemberFloat(u"Frequency", &Frequency, false);
  visitor.MemberBool(u"Reverse", &Reverse, false);
  visitor.MemberEnum(u"TimeWarpType", &TimeWarpType, kWarps, 6, false);
  visitor.MemberFloat(u"TimeWarpStrength", &TimeWarpStrength, false);
  visitor.MemberInt(u"Length", &Length, false);
  visitor.MemberUInt(u"Attribute", &Attribute, false);
  visitor.MemberInt(u"ForwardOffsetWeight0 ", &ForwardOffsetWeight0, false);
  visitor.MemberInt(u"ForwardOffsetWeight1 ", &ForwardOffsetWeight1, false);
  visitor.MemberInt(u"BackwardOffsetWeight1", &BackwardOffsetWeight1, false);
  visitor.MemberInt(u"BackwardOffsetWeight0", &BackwardOffsetWeight0, false);
  visitor.MemberFloat(u"ForwardTransitionStrength", &ForwardTransitionStrength, false);
  visitor.MemberFloat(u"BackwardTransitionStrength", &BackwardTransitionStrength, false);
  visitor.MemberEnum(u"eForwardTransition", &eForwardTransition, kWarps, 6, false);
  visitor.MemberEnum(u"eBackwardTransition", &eBackwardTransition, kWarps, 6, false);
  visitor.MemberInt(u"kStartOffset", &kStartOffset, false);
}

}  // namespace QV
