// Progress reporting and cancellation of long operations.
//
// A long operation opens nested ranges: each range covers a fraction of its
// parent, so deep work can report 0..1 locally while the caller sees one
// overall fraction. QV::CProgress is the interface handed down to loaders,
// savers and the auto-rig module; QV::CSimpleProgress keeps the range stack;
// QV::CAutoRigProgress forwards every range close to the host's callback and
// latches the host's request to cancel, after which every progress call
// answers 2 (cancelled).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

// The report function stored by SetCallback. The progress classes of this
// library store it and never call it.
using ProgressReportFunction = std::function<bool(double, long, long)>;

// The host's callback as the progress object holds it: (overall fraction,
// step id, finished flag) -> true to cancel.
using ProgressHostCallback = std::function<bool(double, long, long)>;

// The interface passed down to long operations. The order of the virtual
// operations is fixed: the auto-rig module is built against it. It has no data
// and no virtual destructor; objects are owned through their concrete class.
class CProgress {
 public:
  virtual void SetStepId(int id) = 0;
  virtual void SetStepName(WString name) = 0;
  virtual WString GetStepName() = 0;
  virtual Result BeginRange(float fraction) = 0;
  virtual Result EndRange(bool report) = 0;
  virtual Result Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual bool IsCancelled() = 0;
  virtual Result Reset() = 0;
  virtual Result Finish() = 0;
  virtual Result Reserved3() = 0;
  virtual float GetValue() = 0;
  virtual float GetScale() = 0;
  virtual bool HasChanged(float overall) = 0;
  virtual void SetCallback(ProgressReportFunction report) = 0;
  virtual Result Report() = 0;
  virtual Result SetValue(float value) = 0;

 protected:
  CProgress() = default;
  CProgress(const CProgress&) = default;
  CProgress& operator=(const CProgress&) = default;
  ~CProgress() = default;
};

// One entry of the range stack.
struct ProgressRange {
  float scale = 1.0f;   // share of the whole that this range covers
  float value = 0.0f;   // progress inside this range, 0..1
  float offset = 0.0f;  // overall fraction at which this range starts
  int stepId = 0;
  WString stepName;
};

// The range stack. Reserved1, Reserved2, IsCancelled, Reserved3 and Report
// are left to the derived class.
class CSimpleProgress : public CProgress {
 public:
  CSimpleProgress();
  virtual ~CSimpleProgress() = default;

  void SetStepId(int id) override;
  void SetStepName(WString name) override;
  WString GetStepName() override;
  Result BeginRange(float fraction) override;
  Result EndRange(bool report) override;
  Result Reset() override;
  Result Finish() override;
  float GetValue() override;
  float GetScale() override;
  bool HasChanged(float overall) override;
  void SetCallback(ProgressReportFunction report) override;
  Result SetValue(float value) override;

  // The overall fraction last computed.
  float GetOverallValue() const { return m_overall; }
  int GetStepId() const { return Current().stepId; }
  std::size_t GetDepth() const { return m_ranges.size(); }
  const ProgressRange& Current() const { return m_ranges.back(); }

 protected:
  float m_overall = 0.0f;
  ProgressReportFunction m_report;
  std::vector<ProgressRange> m_ranges;  // never empty; the last entry is current
};

// Forwards range closes to the host's callback and latches cancellation.
class CAutoRigProgress final : public CSimpleProgress {
 public:
  CAutoRigProgress() = default;

  Result BeginRange(float fraction) override;
  Result EndRange(bool report) override;
  Result Reserved1() override { return QV_OK; }
  void Reserved2() override {}
  bool IsCancelled() override { return m_cancelled; }
  Result Reserved3() override { return QV_OK; }
  Result Report() override { return QV_OK; }

  // Sets the host's callback; an empty function reports to nobody.
  void SetHostCallback(ProgressHostCallback callback) { m_callback = std::move(callback); }

 private:
  ProgressHostCallback m_callback;
  bool m_cancelled = false;
};

// A fresh progress object with one root range, or null when memory runs out.
std::shared_ptr<CAutoRigProgress> MakeAutoRigProgress();

// Helpers for code holding a progress pointer that may be null: with no
// progress object the range operations answer 1 (nothing to do).
void SetProgressStepName(CProgress* progress, const WString& name);
Result BeginProgressRange(CProgress* progress, float fraction);
Result EndProgressRange(CProgress* progress, bool report);
// Closes the current range with a report and opens the next one.
Result AdvanceProgressRange(CProgress* progress, float fraction);

// Step ids and names that the exports report, ascending by id.
const std::map<int, WString>& ProgressStepTable();

// The step table as text: one line `<id> : "<name>",` per step.
WString ProgressStepText();

}  // namespace QV
