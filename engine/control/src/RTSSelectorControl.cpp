/*
 * Picks the channel whose priority wins at a given time and blends it toward a channel that takes
 * over within fTransitionTime. EvaluateRts asks SelectChannels for two channel indices, their
 * weights and the time at which the incoming channel is posed, then updates those channels and
 * mixes their local transforms. SelectChannels looks ahead through the channels' CollectKeyTimes.
 * The selector answers that same call itself by folding its channels' keys together with
 * MergeKeyTimes. Loading and saving share one member order, with branches for older record
 * versions.
 */
#include "qv/control/RTSSelectorControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <limits>
#include <new>

#include "qv/control/RTSLayerControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Callers form tick sums and differences in 64 bits, so a result beyond the range of QVTime stops
// at its limit here instead of wrapping.
QVTime ClampTicks(std::int64_t t) {
  return static_cast<QVTime>(std::clamp<std::int64_t>(t, std::numeric_limits<QVTime>::min(),
                                                      std::numeric_limits<QVTime>::max()));
}

// One list of key times with its priorities and ranges; the usable length
// is the shortest of the three.
struct KeyList {
  // These are references, so the vectors must outlive the KeyList and stay unchanged while it is
  // read.
  const std::vector<QVTime>& T;
  const std::vector<float>& P;
  const std::vector<QVTime>& R;
  std::size_t Size() const { return std::min({T.size(), P.size(), R.size()}); }
  // Priority at f while the walk stands at index i: the key at f, else the
  // key before it, else 0.
  float PriorityAt(std::size_t i, QVTime f) const {
    if (i < Size() && T[i] == f) return P[i];
    return i > 0 ? P[i - 1] : 0.0f;
  }
};

}  // namespace

// Walks two ascending key lists in step and keeps the keys of whichever has the higher priority.
// With A at 0 and 200 (priority 1), B at 100 (priority 2) and limit 50, the key at 0 is kept, B
// takes over at 100 with range min(100 - 0, 50) = 50, and A's key at 200 is dropped because 1 does
// not exceed 2.
void MergeKeyTimes(const std::vector<QVTime>& at, const std::vector<float>& ap, const std::vector<QVTime>& ar,
                   const std::vector<QVTime>& bt, const std::vector<float>& bp, const std::vector<QVTime>& br,
                   QVTime limit, std::vector<QVTime>& times, std::vector<float>& priorities,
                   std::vector<QVTime>& ranges) {
  const KeyList lists[2] = {{at, ap, ar}, {bt, bp, br}};
  // The output vectors may be the input vectors, as in CollectKeyTimes. Results therefore build up
  // in locals and are moved out only once the inputs are no longer read.
  std::vector<QVTime> ot, orange;
  std::vector<float> op;
  auto finish = [&] {
    times = std::move(ot);
    priorities = std::move(op);
    ranges = std::move(orange);
  };
  auto copyAll = [&](const KeyList& l) {
    for (std::size_t i = 0; i < l.Size(); ++i) {
      ot.push_back(l.T[i]);
      op.push_back(l.P[i]);
      orange.push_back(l.R[i]);
    }
  };
  const std::size_t n[2] = {lists[0].Size(), lists[1].Size()};
  if (n[0] == 0 || n[1] == 0) {
    copyAll(n[0] == 0 ? lists[1] : lists[0]);
    finish();
    return;
  }

  std::size_t index[2] = {0, 0};
  bool emitted = false;
  QVTime lastTime = 0;
  float lastPriority = 0.0f;
  int previousWinner = -1;
  auto emit = [&](QVTime t, float p, QVTime r) {
    ot.push_back(t);
    op.push_back(p);
    orange.push_back(r);
    emitted = true;
    lastTime = t;
    lastPriority = p;
  };

  while (index[0] < n[0] && index[1] < n[1]) {
    // The list whose key comes next; B on equal times.
    const int atF = lists[1].T[index[1]] <= lists[0].T[index[0]] ? 1 : 0;
    const QVTime f = lists[atF].T[index[atF]];
    const float pa = lists[0].PriorityAt(index[0], f);
    const float pb = lists[1].PriorityAt(index[1], f);
    const int winner = pa > pb ? 0 : (pb > pa ? 1 : atF);
    const KeyList& w = lists[winner];
    const float pw = winner == 0 ? pa : pb;
    // Without a change of winner, or with no time gap since the last emitted key, the winner's key
    // keeps its own range.
    if (!emitted || winner == previousWinner || lastTime >= f) {
      if (!emitted || w.T[index[winner]] == f) {
        emit(w.T[index[winner]], pw, w.R[index[winner]]);
        ++index[winner];
      } else {
        // The key at f belongs to the losing list, so it is passed over without output.
        ++index[atF];
      }
    } else {
      // A take-over is stamped at f even if the winner has no key there, as when the other list's
      // priority drops. Its range is the gap since the last emitted key, capped at limit.
      emit(f, pw, std::min<QVTime>(ClampTicks(std::int64_t(f) - lastTime), limit));
      ++index[atF];
    }
    previousWinner = winner;
  }
  // At most one list still has keys. If it won last, they are all kept; otherwise a key must beat
  // the last emitted priority, which rises with each one kept.
  for (int l = 0; l < 2; ++l)
    for (std::size_t i = index[l]; i < n[l]; ++i)
      if (previousWinner == l || lists[l].P[i] > lastPriority) emit(lists[l].T[i], lists[l].P[i], lists[l].R[i]);
  finish();
}

// ---------------------------------------------------------------- selection

Result CRTSSelectorControl::SelectChannels(QVTime a, Selection& out) {
  const std::size_t n = Layers.size();
  if (n == 0) return QV_E_INVALID_ARG;
  out.Weights.assign(n, 0.0f);
  std::int32_t loops = 0;
  const QVTime tl = ToLocalTime(a, GetLastKeyTime(), loops);

  // Claim pass: the channels state in index order whether they claim the
  // time and how strongly; a later channel replaces the choice only by
  // answering that its priority took over.
  QVTime start = -1, end = kUnboundedTime;
  float priority = 0.0f;
  bool exact = false;
  std::uint32_t chosen = 0;
  // The range and priority carry over from one claim to the next, while q is a copy and so stays
  // fixed even when start or end is the argument.
  auto claim = [&](QVTime q) {
    exact = false;
    for (std::size_t i = 0; i < n; ++i) {
      CRTSControl* c = Layers[i].Get();
      if (c == nullptr) continue;
      c->UpdatePriority(q, kGlobalFrameRate);
      const int m = c->QueryPriority(q, start, end, priority);
      // Answers 2 and 3 replace the choice unconditionally, while 1 does so only until an exact
      // answer (3) stands. If no channel claims the time, the choice stays as it was, initially
      // channel 0.
      if (m == 2 || m == 3 || (m == 1 && !exact)) {
        chosen = static_cast<std::uint32_t>(i);
        priority = c->Priority;
        exact = m == 3;
      }
    }
  };
  claim(a);
  if (!exact) {
    if (start != a)
      claim(start);
    else if (end != a && end != kUnboundedTime)
      claim(end);
  }

  const std::uint32_t from = chosen;
  out.From = out.To = from;
  out.ToTime = tl;
  auto playAlone = [&] {
    out.Weights[from] = 1.0f;
    out.To = from;
    out.ToTime = tl;
    return QV_OK;
  };
  // Times are whole ticks, so this catches zero and negative transition times.
  if (static_cast<float>(fTransitionTime) <= 1e-5f) return playAlone();

  // Look for a channel taking over within the transition window.
  std::vector<QVTime> t0, r0;
  std::vector<float> p0;
  if (CRTSControl* c = Layers[from].Get()) c->CollectKeyTimes(tl, fTransitionTime, t0, p0, r0);
  const std::size_t n0 = std::min(t0.size(), p0.size());
  // The window end is 64 bits wide so that the sum cannot overflow. Each accepted take-over pulls
  // it in, so later channels are searched over a shorter span.
  std::int64_t windowEnd = std::int64_t(tl) + fTransitionTime;
  float best = priority;
  std::uint32_t to = from;
  for (std::size_t i = 0; i < n; ++i) {
    CRTSControl* c = Layers[i].Get();
    if (i == from || c == nullptr || !c->Active) continue;
    std::vector<QVTime> ti, ri;
    std::vector<float> pi;
    c->CollectKeyTimes(tl, ClampTicks(windowEnd - tl), ti, pi, ri);
    const std::size_t ni = std::min(ti.size(), pi.size());
    for (std::size_t j = 0; j < ni; ++j) {
      bool found = false;
      std::int64_t candidate = 0;
      if (n0 == 0 && pi[j] > priority) {
        candidate = ti[j];
        found = true;
      } else {
        for (std::size_t k = 0; k < n0; ++k)
          if (p0[k] < pi[j]) {
            // The take-over needs both keys in force: the rival's higher one and the current
            // channel's lower one. It therefore happens at the later of the two times.
            candidate = std::max(t0[k], ti[j]);
            found = true;
            break;
          }
      }
      // The earliest take-over wins, and on equal times the higher priority does.
      if (found && (candidate < windowEnd || (candidate == windowEnd && pi[j] > best))) {
        to = static_cast<std::uint32_t>(i);
        windowEnd = candidate;
        best = pi[j];
        break;
      }
    }
  }

  // The blend ends at the take-over and is shortened if the claimed start is too close. With tl
  // 1000, take-over 1400 and transition 600, a start of 0 gives T = 600, x = 200 and fraction 1/3;
  // a start of 900 gives T = 500, x = 100 and fraction 0.2.
  const std::int64_t T = std::min<std::int64_t>(fTransitionTime, windowEnd - start);
  const std::int64_t x = std::min<std::int64_t>(T, T + tl - windowEnd);
  // This test must come before the division by T.
  if (to == from || static_cast<float>(T) < 1e-5f) return playAlone();
  // A take-over reported before the claimed start gives no negative blend.
  const float fraction = std::clamp(static_cast<float>(x) / static_cast<float>(T), 0.0f, 1.0f);
  const float e = EvaluateTransitionCurve(fraction, TransitionType, 50.0f);
  out.Weights[from] = 1.0f - e;
  out.Weights[to] = e;
  out.To = to;
  // The incoming channel is posed at its take-over time, not at the current one, so the blend
  // heads for the pose it will have when it takes over.
  out.ToTime = ClampTicks(windowEnd);
  return QV_OK;
}

Result CRTSSelectorControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // SelectChannels rejects an empty list with an error, so that case is settled first.
  if (Layers.empty()) {
    CaptureObjectTransform();
    return QV_NOTHING;
  }
  Selection s;
  QV_TRY(SelectChannels(time, s));
  LastActiveChannel = s.From;
  std::int32_t loops = 0;
  const QVTime tl = ToLocalTime(time, GetLastKeyTime(), loops);
  CRTSControl* from = Layers[s.From].Get();
  // A slot whose channel did not load holds the object's own transform.
  if (from == nullptr) {
    CaptureObjectTransform();
    return QV_OK;
  }
  QV_TRY(from->UpdateRts(tl));
  CRTSControl* to = s.To != s.From ? Layers[s.To].Get() : nullptr;
  if (to != nullptr) {
    QV_TRY(to->UpdateRts(s.ToTime));
    // The weight of the incoming channel doubles as the blend factor, as the two weights sum to 1.
    Local = InterpolateTransform(from->Local, to->Local, s.Weights[s.To]);
  } else {
    Local = from->Local;
  }
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CRTSSelectorControl::CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times,
                                            std::vector<float>& priorities, std::vector<QVTime>& ranges) {
  for (auto& channel : Layers) {
    if (!channel) continue;
    std::vector<QVTime> bt, br;
    std::vector<float> bp;
    QV_TRY(channel->CollectKeyTimes(start, length, bt, bp, br));
    // Ranges from the channels are discarded, so a nonzero range marks a take-over between
    // channels, or comes from what the caller passed in.
    std::fill(br.begin(), br.end(), 0);
    MergeKeyTimes(times, priorities, ranges, bt, bp, br, fTransitionTime, times, priorities, ranges);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CRTSSelectorControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRTSSelectorControl>(out); }

Result CRTSSelectorControl::Clone(CPointer<CBase>& out) const {
  // The constructor receives only the CRTSControl part, so members of this class are copied by
  // hand. A new one must be added here and in CopyTo.
  auto* c = new (std::nothrow) CRTSSelectorControl(static_cast<const CRTSControl&>(*this));
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  c->fTransitionTime = fTransitionTime;
  c->TransitionType = TransitionType;
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CRTSSelectorControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  return CloneWithChannels<CRTSSelectorControl>(clone, map, context);
}

Result CRTSSelectorControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CRTSSelectorControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  // Copying onto itself must stop before the channels are moved.
  if (t == this) return QV_OK;
  MoveChannelsTo(*t, displaced);
  t->fTransitionTime = fTransitionTime;
  t->TransitionType = TransitionType;
  return QV_OK;
}

Result CRTSSelectorControl::ReadTransitionTime(CIoStream& stream, std::int32_t classVersion) {
  if (classVersion > 202) return ReadI32(stream, fTransitionTime);
  // Older records hold milliseconds.
  float ms = 0.0f;
  QV_TRY(ReadValue(stream, ms));
  // Ticks run at 6000 per second, so 500 ms becomes 3000.
  fTransitionTime = RoundTicks(ms * 6000.0f / 1000.0f);
  return QV_OK;
}

QV_LOAD_PARTS(CRTSSelectorControl, CRTSControl)

Result CRTSSelectorControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // In legacy records, version 200 has milliseconds, no type and the LoadChannels32 list; 201
  // switches to LoadLayers; 202 adds the type. A record without a type leaves TransitionType
  // unchanged.
  QV_TRY(ReadTransitionTime(stream, v));
  if (!legacy || v >= 202) QV_TRY(ReadI32(stream, TransitionType));
  if (!legacy || v > 200) return LoadLayers(stream, link);
  return LoadChannels32(stream, link);
}

Result CRTSSelectorControl::Save(CIoStream& stream, CProgress* progress) const {
  // The write order must match LoadOwnPart: base part, time, type, layers.
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, fTransitionTime));
  QV_TRY(WriteValue(stream, TransitionType));
  return SaveLayers(stream);
}

void CRTSSelectorControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSSelectorControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastActiveChannel", &LastActiveChannel, false);
  visitor.MemberInt(u"fTransitionTime", &fTransitionTime, false);
  // The transition types from TT_LINEAR on.
  visitor.MemberEnum(u"TransitionType", &TransitionType, TransitionTypeNames() + (TT_LINEAR - TT_INVALID),
                     TT_EASE_IN_OUT_BOUNCE - TT_LINEAR + 1, false);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CRTSSelectorControl::GetMemorySize() const {
  // The sizeof difference adds just what this class puts on top of its base. Layers count as one
  // pointer per reserved slot, without the channel objects.
  return CRTSControl::GetMemorySize() + sizeof(CRTSSelectorControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*);
}

}  // namespace QV
