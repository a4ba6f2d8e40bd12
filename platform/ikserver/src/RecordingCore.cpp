/*
 * Wraps another core and writes one text line per call to a callback, while the inner core does
 * the work. Arguments and results pass through unchanged, so callers get what the inner core
 * gives. Calls that only send data are logged before they are forwarded; those that read a
 * transform or mode back are logged afterwards, because the line shows the result. Handles are
 * left out of the lines, which therefore do not depend on handle values but also do not tell two
 * characters or states apart.
 */
#include <cstdio>
#include <string>

#include "qv/ikserver/HumanCore.h"

namespace QV {

namespace {

// Six significant digits keep the text short: 0.1f prints as 0.1, not 0.100000001. Negative zero
// compares equal to 0.0 and so prints as 0 instead of -0, which keeps equal values equal in the
// text.
std::string Num(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", static_cast<double>(f) == 0.0 ? 0.0 : static_cast<double>(f));
  return b;
}

// Formats the translation row only, so two matrices that differ just in rotation or scale give the
// same text.
std::string Row3(const HikMatrix& m) { return "(" + Num(m.m[3][0]) + ", " + Num(m.m[3][1]) + ", " + Num(m.m[3][2]) + ")"; }

class CRecordingCore final : public CHumanCore {
 public:
  // Takes ownership of the inner core. Both arguments must be non-empty, since the methods use
  // them unchecked; CreateRecordingCore ensures that.
  CRecordingCore(std::function<void(const std::string&)> log, std::unique_ptr<CHumanCore> inner)
      : Log(std::move(log)), Inner(std::move(inner)) {}

  HikCharacter CreateCharacter(const std::int32_t flags[kHikFlagCount]) override {
    std::string line = "CreateCharacter";
    // Lists only nonzero flags as index:value, so flags 1 and 4 set to 1 give "CreateCharacter 1:1
    // 4:1". A null array skips the loop, logs the bare name and is still passed on.
    for (std::int32_t h = 0; flags && h < kHikFlagCount; ++h)
      if (flags[h]) line += " " + std::to_string(h) + ":" + std::to_string(flags[h]);
    Log(line);
    return Inner->CreateCharacter(flags);
  }
  void SetBindTransform(HikCharacter c, std::int32_t h, const HikMatrix& m) override {
    Log("SetBindTransform " + std::to_string(h) + " " + Row3(m));
    Inner->SetBindTransform(c, h, m);
  }
  void FinishCharacter(HikCharacter c) override {
    Log("FinishCharacter");
    Inner->FinishCharacter(c);
  }
  HikCharacterState CreateCharacterState(HikCharacter c) override {
    // Written before the inner call, so the line says that a state was asked for, not whether one
    // was made.
    Log("CreateCharacterState");
    return Inner->CreateCharacterState(c);
  }
  HikEffectorState CreateEffectorState() override {
    Log("CreateEffectorState");
    return Inner->CreateEffectorState();
  }
  HikPropertyState CreatePropertyState() override {
    Log("CreatePropertyState");
    return Inner->CreatePropertyState();
  }
  void DestroyCharacter(HikCharacter c) override {
    Log("DestroyCharacter");
    Inner->DestroyCharacter(c);
  }
  void DestroyCharacterState(HikCharacterState s) override {
    Log("DestroyCharacterState");
    Inner->DestroyCharacterState(s);
  }
  void DestroyPropertyState(HikPropertyState s) override {
    Log("DestroyPropertyState");
    Inner->DestroyPropertyState(s);
  }
  void DestroyEffectorState(HikEffectorState s) override {
    Log("DestroyEffectorState");
    Inner->DestroyEffectorState(s);
  }
  void SetPropertyMode(HikPropertyState s, std::int32_t n, std::int32_t mode) override {
    Log("SetPropertyMode " + std::to_string(n) + " " + std::to_string(mode));
    Inner->SetPropertyMode(s, n, mode);
  }
  void SetEffectorFlags(HikEffectorState s, std::int32_t flags) override {
    char b[32];
    // %X needs an unsigned argument, hence the cast; -1 prints as 0xFFFFFFFF, which fits the
    // buffer with room to spare.
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(flags));
    Log(std::string("SetEffectorFlags ") + b);
    Inner->SetEffectorFlags(s, flags);
  }
  void SetInverseJoint(HikCharacter c, std::int32_t joint, bool on) override {
    Log("SetInverseJoint " + std::to_string(joint) + " " + (on ? "1" : "0"));
    Inner->SetInverseJoint(c, joint, on);
  }
  void SetPropertyValue(HikPropertyState s, std::int32_t n, float v) override {
    Log("SetPropertyValue " + std::to_string(n) + " " + Num(v));
    Inner->SetPropertyValue(s, n, v);
  }
  void SetContactFloor(HikEffectorState s, std::int32_t k, const HikMatrix& m) override {
    // Shows the floor's position; a tilt held in the other rows does not appear.
    Log("SetContactFloor " + std::to_string(k) + " " + Row3(m));
    Inner->SetContactFloor(s, k, m);
  }
  void SetNodeTransform(HikCharacter c, HikCharacterState s, std::int32_t h, const HikMatrix& m) override {
    Log("SetNodeTransform " + std::to_string(h) + " " + Row3(m));
    Inner->SetNodeTransform(c, s, h, m);
  }
  void GetNodeTransform(HikCharacter c, HikCharacterState s, std::int32_t h, HikMatrix& out) override {
    // The inner core must run first: out is the caller's buffer and holds the answer only after
    // this call.
    Inner->GetNodeTransform(c, s, h, out);
    Log("GetNodeTransform " + std::to_string(h) + " " + Row3(out));
  }
  void ComputeEffectors(HikCharacter c, HikEffectorState e, HikCharacterState s, HikPropertyState p) override {
    Log("ComputeEffectors");
    Inner->ComputeEffectors(c, e, s, p);
  }
  void SetReachTranslation(HikEffectorState s, std::int32_t e, float w) override {
    // The weight is logged as passed in, before any clamping by the inner core, so 1.5 shows as
    // 1.5.
    Log("SetReachTranslation " + std::to_string(e) + " " + Num(w));
    Inner->SetReachTranslation(s, e, w);
  }
  void SetReachRotation(HikEffectorState s, std::int32_t e, float w) override {
    Log("SetReachRotation " + std::to_string(e) + " " + Num(w));
    Inner->SetReachRotation(s, e, w);
  }
  void SetPull(HikEffectorState s, std::int32_t e, float w) override {
    Log("SetPull " + std::to_string(e) + " " + Num(w));
    Inner->SetPull(s, e, w);
  }
  void SetResist(HikEffectorState s, std::int32_t e, float w) override {
    Log("SetResist " + std::to_string(e) + " " + Num(w));
    Inner->SetResist(s, e, w);
  }
  void SetEffectorTransform(HikCharacter c, std::int32_t e, HikEffectorState s, const float t[4], const float q[4],
                            const float sc[4]) override {
    // Logs three translation and four rotation components. The scale and t[3] are forwarded but
    // not shown.
    Log("SetEffectorTransform " + std::to_string(e) + " (" + Num(t[0]) + ", " + Num(t[1]) + ", " + Num(t[2]) + ") (" +
        Num(q[0]) + ", " + Num(q[1]) + ", " + Num(q[2]) + ", " + Num(q[3]) + ")");
    Inner->SetEffectorTransform(c, e, s, t, q, sc);
  }
  void GetEffectorTransform(HikCharacter c, std::int32_t e, HikEffectorState s, HikMatrix& out) override {
    Inner->GetEffectorTransform(c, e, s, out);
    Log("GetEffectorTransform " + std::to_string(e) + " " + Row3(out));
  }
  std::int32_t GetPropertyMode(HikPropertyState s, std::int32_t n) override {
    // The mode is fetched once and kept, so the logged value and the returned one are the same.
    const std::int32_t m = Inner->GetPropertyMode(s, n);
    Log("GetPropertyMode " + std::to_string(n) + " " + std::to_string(m));
    return m;
  }
  void Solve(HikCharacter c, HikCharacterState s, HikEffectorState e, HikPropertyState p) override {
    // Logging first puts this line ahead of whatever the solve does, and it remains even if the
    // solve throws.
    Log("Solve");
    Inner->Solve(c, s, e, p);
  }
  void SolveFromSource(HikCharacter t, HikCharacterState ts, HikCharacter s, HikCharacterState ss,
                       HikEffectorState te, HikPropertyState tp, HikPropertyState sp) override {
    Log("SolveFromSource");
    Inner->SolveFromSource(t, ts, s, ss, te, tp, sp);
  }

 private:
  // Declared before Inner, so it is destroyed after it. Runs on the calling thread with no locking
  // here; a callback shared between threads must do its own.
  std::function<void(const std::string&)> Log;
  std::unique_ptr<CHumanCore> Inner;
};

}  // namespace

std::unique_ptr<CHumanCore> CreateRecordingCore(std::function<void(const std::string&)> log,
                                                std::unique_ptr<CHumanCore> inner) {
  // Returns null if either part is missing. An inner core passed with an empty log is not handed
  // back: it is destroyed with the parameter.
  if (!log || !inner) return nullptr;
  return std::make_unique<CRecordingCore>(std::move(log), std::move(inner));
}

}  // namespace QV
