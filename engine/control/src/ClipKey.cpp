#include "qv/control/ClipKey.h"

#include "qv/persistence/StreamIo.h"

namespace QV {

Result CClipKey::Load(CIoStream& stream) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CClipKey, v));
  if (v >= 105) {
    QV_TRY(ReadI32(stream, TransitionRange));
  } else {
    float ms = 0.0f;
    QV_TRY(ReadValue(stream, ms));
    TransitionRange = RoundTicks(ms * 6000.0f / 1000.0f);
  }
  QV_TRY(ReadI32(stream, ClipID));
  if (v >= 108) {
    QV_TRY(ReadValue(stream, LoopCount));
  } else {
    std::uint32_t loops = 0;
    QV_TRY(ReadU32(stream, loops));
    LoopCount = static_cast<float>(loops);
  }
  if (v < 104) {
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
    if (v < 105) ConvertLegacyTimeToTicks(Length);
  }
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
