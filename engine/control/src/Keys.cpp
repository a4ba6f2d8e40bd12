/*
 * Provides the basics for animation keys: conversion of times to ticks, the curves that shape a
 * blend, the stored form of keys and the search for the two times around a given one. Key records
 * are built in layers, where each level writes its own version pair and then its fields, and
 * loading must go through them in the same order. The time search starts from an index the caller
 * keeps between calls, so steady playback takes few steps in either direction.
 */
#include "qv/control/Keys.h"

#include <cmath>
#include <limits>

#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- time

QVTime RoundTicks(float value, bool& fits) {
  // Values outside the int32 range are limited to its ends and NaN becomes 0, with fits set to
  // false in these cases. The lowest value, -2147483648, is itself valid, which is why the lower
  // test is strict.
  fits = true;
  if (std::isnan(value)) {
    fits = false;
    return 0;
  }
  // 2147483648 is the first float past the int32 range.
  if (value >= 2147483648.0f) {
    fits = false;
    return std::numeric_limits<QVTime>::max();
  }
  if (value < -2147483648.0f) {
    fits = false;
    return std::numeric_limits<QVTime>::min();
  }
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(static_cast<double>(value));
  if (r > 2147483647.0) {
    fits = false;
    return std::numeric_limits<QVTime>::max();
  }
  return static_cast<QVTime>(r);
}

QVTime RoundTicks(float value) {
  bool fits = true;
  return RoundTicks(value, fits);
}

void ConvertLegacyTimeToTicks(QVTime& time) {
  // Turns milliseconds into ticks by way of whole frames, so keys land on frame borders. At a rate
  // of 60 frames per second, 25 ms is 1.5 frames and rounds to 2, giving the ticks of two frames.
  // Negative times are returned unchanged.
  const float m = static_cast<float>(time);
  if (m < 0.0f) return;
  bool fits = true;
  const QVTime frames = RoundTicks(kGlobalFrameRate * m / 1000.0f, fits);
  const QVTime ticks = RoundTicks(static_cast<float>(frames) * static_cast<float>(kTicksPerSecond) / kGlobalFrameRate, fits);
  // Must come before the comparison below: a time under half a frame has 0 ticks, which is less
  // than its milliseconds, and would otherwise become kUnboundedTime.
  if (frames == 0) {
    time = 0;
    return;
  }
  // A tick value that does not fit, or that is smaller than the milliseconds it came from, is
  // replaced by kUnboundedTime.
  time = (!fits || static_cast<float>(ticks) < m) ? kUnboundedTime : ticks;
}

void MsToFrameTicks(float& value) {
  // Follows the same path as ConvertLegacyTimeToTicks, but the ticks stay a float and keep their
  // fraction. NaN rounds to frame 0 and so becomes 0.
  if (value < 0.0f) return;
  bool fits = true;
  const QVTime frames = RoundTicks(kGlobalFrameRate * value / 1000.0f, fits);
  if (frames == 0) {
    value = 0.0f;
    return;
  }
  const float ticks = static_cast<float>(frames) * static_cast<float>(kTicksPerSecond) / kGlobalFrameRate;
  value = (!fits || ticks < value) ? static_cast<float>(kUnboundedTime) : ticks;
}

// ---------------------------------------------------------------- curves

float TransitionExponent(float s) {
  // Two straight pieces that meet at a strength of 50: strength 1 gives the exponent 1, which is
  // linear, 50 gives 2 from either side, and 100 gives 10.
  if (s <= 50.0f) return (s - 1.0f) * 0.020408163f + 1.0f;
  return (s - 50.0f) * 0.16f + 2.0f;
}

namespace {

float PowerCurve(float t, std::int32_t type, float e) {
  // The curve out is in turned around its middle: with e = 2, t = 0.25 gives 0.0625 for in and
  // 0.4375 for out.
  auto in = [e](float x) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(e))); };
  auto out = [e](float x) {
    return static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(x), static_cast<double>(e)));
  };
  // The combined types squeeze one curve into each half, and both halves meet at 0.5. For
  // TT_EASE_IN_OUT with e = 2, t = 0.25 gives 0.5 * in(0.5) = 0.125.
  const bool upper = static_cast<double>(t) >= 0.5;
  switch (type) {
    // Holds 0 for the whole segment and jumps to 1 at its end; the small tolerance absorbs
    // rounding in t.
    case TT_STEP: return std::fabs(t - 1.0f) < 0.00001f ? 1.0f : 0.0f;
    case TT_EASE_OUT: return out(t);
    case TT_EASE_IN: return in(t);
    case TT_EASE_OUT_IN: return upper ? 0.5f * in(2.0f * t - 1.0f) + 0.5f : 0.5f * out(2.0f * t);
    case TT_EASE_IN_OUT: return upper ? 0.5f * out(2.0f * t - 1.0f) + 0.5f : 0.5f * in(2.0f * t);
    default: return t;
  }
}

}  // namespace

float EvaluateTransitionCurve(float t, std::int32_t type, float strength) {
  // The power types turn the strength into an exponent, while the easing types receive it as it
  // is. A type outside both ranges, or one that EvaluateEasing turns down, falls back to the
  // linear t.
  if (type >= TT_STEP && type <= TT_EASE_IN_OUT) return PowerCurve(t, type, TransitionExponent(strength));
  float out = t;
  if (type >= TT_EASE_IN_SINE && type <= TT_EASE_IN_OUT_BOUNCE && EvaluateEasing(type, t, 0.0f, 1.0f, strength, out))
    return out;
  return t;
}

float EvaluateTransitionCurveRoot(float t, std::int32_t type, float strength) {
  // The reciprocal exponent undoes the power curves: with an exponent of 2, ease-in maps 0.25 to
  // 0.0625, and the root maps 0.0625 back to 0.25. The easing types have no root here and return
  // t.
  if (type >= TT_STEP && type <= TT_EASE_IN_OUT) return PowerCurve(t, type, 1.0f / TransitionExponent(strength));
  return t;
}

const WString* TransitionTypeNames() {
  // Built on the first call and kept for the life of the program, so callers must not free it.
  // Entries are indexed by the type minus TT_INVALID, and a type without a name gets an empty
  // string.
  static const WString* names = [] {
    static WString table[kTransitionTypeNameCount];
    for (std::int32_t v = TT_INVALID; v <= TT_EASE_IN_OUT_BOUNCE; ++v) {
      const char* n = TransitionTypeName(v);
      WString w;
      for (const char* p = n; p && *p; ++p) w.push_back(static_cast<char16_t>(*p));
      table[v - TT_INVALID] = w;
    }
    return table;
  }();
  return names;
}

// ---------------------------------------------------------------- key persistence

Result ReadKeyVersion(CIoStream& stream, const CRtti& record, std::int32_t& version) {
  std::uint32_t major = 0, minor = 0;
  QV_TRY(ReadU32(stream, major));
  QV_TRY(ReadU32(stream, minor));
  // Major 2 and minor 6 give 206. The sum is formed in 64 bits, so a damaged major number cannot
  // wrap into a value that passes the check below.
  const std::int64_t v = std::int64_t(major) * 100 + minor;
  if (v > record.Version()) return QV_E_TOO_NEW;
  version = static_cast<std::int32_t>(v);
  // The version is also registered with the stream under this record type.
  return stream.SetClassVersion(&record, version);
}

Result WriteKeyVersion(CIoStream& stream, const CRtti& record) {
  // Major goes first, as ReadKeyVersion expects.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(record.MajorVersion)));
  return WriteValue(stream, static_cast<std::uint32_t>(record.MinorVersion));
}

Result CTimeKey::Load(CIoStream& stream) {
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CTimeKey, v));
  QV_TRY(ReadI32(stream, Time));
  // Up to version 100 the time is in milliseconds.
  if (v <= 100) ConvertLegacyTimeToTicks(Time);
  return QV_OK;
}

Result CTimeKey::Save(CIoStream& stream) const {
  QV_TRY(WriteKeyVersion(stream, rtti::CTimeKey));
  return WriteValue(stream, Time);
}

void CTimeKey::DescribeMembers(IMemberVisitor& visitor) { visitor.MemberInt(u"Time", &Time, false); }

bool CTransitionKey::operator==(const CTransitionKey& o) const {
  // Time and type must match exactly, while the strength may differ by less than 0.00001.
  return Time == o.Time && TransitionType == o.TransitionType &&
         std::fabs(TransitionStrength - o.TransitionStrength) < 0.00001f;
}

Result CTransitionKey::LoadTransitionPart(CIoStream& stream) {
  std::int32_t v = 0;
  // The version pair is read even though the fields do not depend on it: it precedes them in the
  // stream, and a record that is too new is refused here.
  QV_TRY(ReadKeyVersion(stream, rtti::CTransitionKey, v));
  QV_TRY(ReadI32(stream, TransitionType));
  return ReadValue(stream, TransitionStrength);
}

Result CTransitionKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  return LoadTransitionPart(stream);
}

Result CTransitionKey::Save(CIoStream& stream) const {
  // The time part with its own version pair comes first, then the pair for the transition fields,
  // just as Load reads them.
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CTransitionKey));
  QV_TRY(WriteValue(stream, TransitionType));
  return WriteValue(stream, TransitionStrength);
}

void CTransitionKey::DescribeTransition(IMemberVisitor& visitor) {
  visitor.MemberEnum(u"TransitionType", &TransitionType, TransitionTypeNames(), kTransitionTypeNameCount, false);
  visitor.MemberFloat(u"TransitionStrength", &TransitionStrength, false);
}

void CTransitionKey::DescribeMembers(IMemberVisitor& visitor) { DescribeTransition(visitor); }

const TFieldTable<CRtsKey>& CRtsKey::Fields() {
  static const TFieldTable<CRtsKey> table(u"CRtsKey", {
      Field<&CRtsKey::Value>(u"Value").Hidden(),
  });
  return table;
}

void CRtsKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRtsKey");
  visitor.EnterGroup();
  visitor.MemberInt(u"Time", &Time, false);
  visitor.MemberFloat(u"Sign", &Value.Sign, false);
  // The visitor gets the address of the first component, so the others must follow it in memory.
  visitor.MemberVector3(u"Scale", &Value.Scale.x, false);
  visitor.MemberQuaternion(u"Stretch", &Value.Stretch.x, false);
  visitor.MemberQuaternion(u"Rotate", &Value.Rotate.x, false);
  visitor.MemberVector3(u"Translate", &Value.Translate.x, false);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- searches

std::int32_t FindTimeIndexAtTime(QVTime t, const std::vector<QVTime>& T, std::uint32_t& cached, float& f,
                                 std::uint64_t& lo, std::uint64_t& hi) {
  // Finds the neighbours lo and hi of t and the fraction f between them; T must be ascending.
  // Outside the list both indices name the nearest end and f is 0. An empty list returns at once
  // and writes none of the outputs, so callers must check for it first.
  const std::uint64_t n = T.size();
  if (n == 0) return KS_NO_KEYS;
  if (t < T[0]) {
    f = 0.0f;
    cached = 0;
    lo = hi = 0;
    return KS_BEFORE_FIRST;
  }
  if (t > T[n - 1]) {
    f = 0.0f;
    cached = static_cast<std::uint32_t>(n - 1);
    lo = hi = n - 1;
    return KS_AFTER_LAST;
  }
  // The list may have become shorter since the index was stored.
  if (cached >= n) cached = 0;
  std::uint64_t i = cached;
  auto fraction = [&](std::uint64_t a, std::uint64_t b) {
    // The differences are taken in 64 bits, because two int32 times can lie further apart than an
    // int32 can hold.
    return static_cast<float>(static_cast<std::int64_t>(t) - T[a]) /
           static_cast<float>(static_cast<std::int64_t>(T[b]) - T[a]);
  };
  // With times 0, 100, 200, 300, a cached index of 0 and t = 250, the walk stops at 2, so lo is 2,
  // hi is 3 and f is 0.5. A time reached exactly by walking gives f = 0 and still returns
  // KS_FORWARD.
  if (T[i] < t) {
    while (i + 1 < n && t >= T[i + 1]) cached = static_cast<std::uint32_t>(++i);
    lo = i;
    hi = (i + 1 < n) ? i + 1 : i;
    f = (lo != hi && t != T[lo]) ? fraction(lo, hi) : 0.0f;
    return KS_FORWARD;
  }
  if (T[i] == t) {
    f = 0.0f;
    lo = hi = cached;
    return KS_ON_KEY;
  }
  std::uint64_t j = i;
  // Walks back while cached trails one step above j. With the same times, a cached index of 3 and
  // t = 150, j stops at 1 and cached at 2, which become lo and hi. Since t is not before T[0], the
  // walk ends at index 0 at the latest.
  for (std::uint64_t step = 0; step < i; ++step) {
    --j;
    if (t >= T[j]) break;
    cached = static_cast<std::uint32_t>(j);
  }
  lo = j;
  hi = cached;
  // Keeps the lower index, so that the next search starts at the segment just found.
  cached = static_cast<std::uint32_t>(j);
  f = (lo != hi && t != T[lo]) ? fraction(lo, hi) : 0.0f;
  return KS_BACKWARD;
}

// Records older than the given major and minor version hold float times, which are rounded to
// ticks; later ones hold integers. With 3 and 0 the limit is 300, so version 207 is read as
// floats.
Result StreamReadKeyTimes(CIoStream& stream, std::int32_t storedVersion, std::vector<QVTime>& out,
                          std::int32_t major, std::int32_t minor) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (storedVersion < major * 100 + minor) {
    std::vector<float> floats;
    QV_TRY(ReadArray(stream, floats, count));
    out.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) out[k] = RoundTicks(floats[k]);
    return QV_OK;
  }
  // A count of 0 leaves out as it was.
  if (count == 0) return QV_OK;
  std::vector<QVTime> times;
  QV_TRY(ReadArray(stream, times, count));
  out = std::move(times);
  return QV_OK;
}

Result StreamWriteKeyTimes(CIoStream& stream, const std::vector<QVTime>& times) {
  // Writes the integer form, so a reader has to pass a stored version at or above its limit to get
  // the times back.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(times.size())));
  for (QVTime t : times) QV_TRY(WriteValue(stream, t));
  return QV_OK;
}

Result StreamReadUInt32AsUInt64Vector(CIoStream& stream, std::vector<std::uint64_t>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // The stream holds 32-bit values, so they are read at that width and widened afterwards. A count
  // of 0 leaves out unchanged.
  std::vector<std::uint32_t> narrow;
  QV_TRY(ReadArray(stream, narrow, count));
  out.assign(narrow.begin(), narrow.end());
  return QV_OK;
}

}  // namespace QV
