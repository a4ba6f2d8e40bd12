// Save and Load of the Bezier float control through the library's chunk
// streams: the current key chunk, the out kinds and the flags, and the
// three older key chunks.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <cstdint>

#include "qv/curve/BezierFloatControl.h"
#include "qv/foundation/FrameTime.h"

using ZT::RStatus;
using ZT::RTime;

namespace {

// Half the 32-bit range: two such times add up to 2147483646 and still fit.
constexpr RTime kUnboundedTime = 0x3FFFFFFF;

// Rounded half away from zero, with values outside the 32-bit range (and
// NaN) taken as the unbounded time.
RTime RoundTime(float v) {
  // The limit is the largest float below 2^31. The negated comparison is also true for NaN, which
  // then gets the positive bound.
  if (!(std::fabs(v) < 2147483520.0f)) return v < 0.0f ? -kUnboundedTime : kUnboundedTime;
  return static_cast<RTime>(std::lround(v));
}

// A time stored in milliseconds, as ticks on whole frames of the global rate.
RTime MillisecondsToTicks(float ms) {
  if (!std::isfinite(ms)) return kUnboundedTime;
  if (ms < 0.0f) return RoundTime(ms);
  const float fps = QV::kGlobalFrameRate;
  // At 30 frames per second, 40 ms is 1.2 frames, rounded to 1, which becomes 200 ticks.
  const RTime frames = RoundTime(fps * ms / 1000.0f);
  if (frames == 0) return 0;
  const float ticks = static_cast<float>(frames) * 6000.0f / fps;
  // Ticks run six to a millisecond, so fewer ticks than milliseconds means that the frame count
  // was cut off at the unbounded time.
  if (ticks < ms) return kUnboundedTime;
  return RoundTime(ticks);
}

enum class Layout { Oldest, V01, V02, V03 };

// Bytes of one stored key of each layout.
std::uint64_t KeyBytes(Layout l) { return l == Layout::Oldest ? 32 : 40; }

}  // namespace

// Writes three chunks and stops at the first failure. Load reads the fields back by position, so
// the order and width of the writes are part of the format.
RStatus CBezierFloatControl::Save(ZT::RISave* save) const {
  if (save == nullptr) return RStatus::Fail();
  const auto count = static_cast<std::uint32_t>(Keys.size());
  RStatus s = save->BeginChunk(u"CurveFloatKeys03");
  if (!s.Succeeded) return s;
  if (!(s = save->Write(count)).Succeeded) return s;
  for (const CBezierFloatKey& k : Keys) {
    const CBezierTangent& t = k.Tangent();
    // A braced list is evaluated from left to right, so the ten fields of four bytes each go out
    // in this order, 40 bytes per key. The statuses are checked after all ten writes.
    for (RStatus w : {save->Write(static_cast<std::int32_t>(k.Time)), save->Write(k.Value),
                      save->Write(static_cast<std::uint32_t>(t.TangentInType)), save->Write(k.Type),
                      save->Write(k.Weight), save->Write(static_cast<std::uint32_t>(t.TangentLineMode)),
                      save->Write(t.TangentInAngle), save->Write(t.TangentInWeight), save->Write(t.TangentOutAngle),
                      save->Write(t.TangentOutWeight)})
      if (!w.Succeeded) return w;
  }
  if (!(s = save->EndChunk()).Succeeded) return s;

  // The key chunk carries only the in kind. The out kinds must follow it, because Load matches
  // their count against the keys it already holds.
  if (!(s = save->BeginChunk(u"CFKeysTangentOut")).Succeeded) return s;
  if (!(s = save->Write(count)).Succeeded) return s;
  for (const CBezierFloatKey& k : Keys)
    if (!(s = save->Write(static_cast<std::uint32_t>(k.Tangent().TangentOutType))).Succeeded) return s;
  if (!(s = save->EndChunk()).Succeeded) return s;

  if (!(s = save->BeginChunk(u"Attribute")).Succeeded) return s;
  if (!(s = save->Write(Flags)).Succeeded) return s;
  return save->EndChunk();
}

// Handles chunks as they come and adds to the keys already present instead of clearing them.
// Stored tangents are taken as read, with no new computation.
RStatus CBezierFloatControl::Load(ZT::RILoad* load) {
  if (load == nullptr) return RStatus::Fail();
  for (;;) {
    // The end of the stream ends the load; bytes that hold no whole chunk
    // are a damaged stream.
    if (!load->BeginChunk().Succeeded) return load->BytesLeft() == 0 ? RStatus::Ok() : RStatus::Fail();
    bool is = false;
    Layout layout = Layout::V03;
    bool keys = false;
    const struct {
      const char16_t* Name;
      Layout Kind;
    } keyChunks[] = {{u"CurveFloatKeys", Layout::Oldest},
                     {u"CurveFloatKeys01", Layout::V01},
                     {u"CurveFloatKeys02", Layout::V02},
                     {u"CurveFloatKeys03", Layout::V03}};
    // At most one name matches, and its layout decides below which fields are read and how they
    // are converted.
    for (const auto& c : keyChunks)
      if (load->IsChunk(c.Name, is).Succeeded && is) {
        layout = c.Kind;
        keys = true;
        break;
      }
    RStatus s;
    if (keys) {
      std::uint32_t count = 0;
      if (!(s = load->Read(count)).Succeeded) return s;
      // Room for what the chunk can hold at most; a damaged count then ends
      // at the short read.
      ReserveKeys(Keys.size() + std::min<std::uint64_t>(count, load->BytesLeft() / KeyBytes(layout)));
      for (std::uint32_t i = 0; i < count; ++i) {
        CBezierFloatKey k;
        CBezierTangent& t = k.Tangent();
        std::uint32_t kind = 0, lineMode = 0;
        if (layout == Layout::V03) {
          std::int32_t time = 0;
          if (!(s = load->Read(time)).Succeeded) return s;
          k.Time = time;
        } else {
          float ms = 0.0f;
          if (!(s = load->Read(ms)).Succeeded) return s;
          k.Time = MillisecondsToTicks(ms);
        }
        if (!(s = load->Read(k.Value)).Succeeded || !(s = load->Read(kind)).Succeeded) return s;
        if (layout != Layout::Oldest) {
          if (!(s = load->Read(k.Type)).Succeeded || !(s = load->Read(k.Weight)).Succeeded) return s;
          // This layout counts types one higher, so a stored 0 becomes -1, the type that uses
          // tangents. The lowest integer is left out because subtracting from it would overflow.
          if (layout == Layout::V01 && k.Type != INT32_MIN) k.Type -= 1;
        }
        if (!(s = load->Read(lineMode)).Succeeded || !(s = load->Read(t.TangentInAngle)).Succeeded ||
            !(s = load->Read(t.TangentInWeight)).Succeeded || !(s = load->Read(t.TangentOutAngle)).Succeeded ||
            !(s = load->Read(t.TangentOutWeight)).Succeeded)
          return s;
        // Slopes per millisecond become slopes per tick, at 6000 ticks per second: 12 per
        // millisecond is 2 per tick.
        if (layout == Layout::V01 || layout == Layout::V02) {
          t.TangentInAngle /= 6.0f;
          t.TangentOutAngle /= 6.0f;
        }
        // One stored kind serves both sides until a CFKeysTangentOut chunk replaces the out kinds.
        t.TangentInType = static_cast<std::int32_t>(kind);
        t.TangentOutType = static_cast<std::int32_t>(kind);
        t.TangentLineMode = static_cast<std::int32_t>(lineMode);
        // Skips a key that is not later than the last one, which keeps the list strictly rising
        // for the binary searches. Its fields were read first, so the next key starts at the right
        // place.
        if (!Keys.empty() && k.Time <= Keys.back().Time) continue;
        try {
          Keys.push_back(k);
        } catch (const std::bad_alloc&) {
          return RStatus::Fail();
        }
      }
    } else if (load->IsChunk(u"CFKeysTangentOut", is).Succeeded && is) {
      std::uint32_t count = 0;
      if (!(s = load->Read(count)).Succeeded) return s;
      // Kinds are matched to keys by position alone. If the counts differ, for instance because
      // keys were skipped, the out kinds keep the value of the in kinds.
      if (count == Keys.size() && count != 0)
        for (CBezierFloatKey& k : Keys) {
          std::uint32_t kind = 0;
          if (!(s = load->Read(kind)).Succeeded) return s;
          k.Tangent().TangentOutType = static_cast<std::int32_t>(kind);
        }
    } else if (load->IsChunk(u"Attribute", is).Succeeded && is) {
      if (!(s = load->Read(Flags)).Succeeded) return s;
    }
    // A chunk with another name gets here with nothing read from it, so unknown chunks don't stop
    // the load.
    load->EndChunk();
  }
}
