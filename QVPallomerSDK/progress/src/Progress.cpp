/*
 * Progress is kept as a stack of ranges whose scale and offset are already absolute, so the top
 * entry alone gives the overall fraction as offset + scale * value. Opening pushes a child at the
 * parent's current position, SetValue moves the top entry, and closing pops it and credits its
 * share to the parent, so closes must match opens. CAutoRigProgress calls the host only on a
 * close, and the host's answer can stop later opens, closes and value changes.
 */
#include "qv/progress/Progress.h"

#include <cmath>
#include <new>

namespace QV {

namespace {

ProgressRange RootRange() { return ProgressRange{1.0f, 0.0f, 0.0f, 0, WString()}; }

// The single-precision value nearest 0.00001.
constexpr float kChangeThreshold = 1e-5f;

}  // namespace

CSimpleProgress::CSimpleProgress() { m_ranges.push_back(RootRange()); }

// The id belongs to the top range: a child opened later inherits it, and a change made inside a
// child is gone once that child closes.
void CSimpleProgress::SetStepId(int id) { m_ranges.back().stepId = id; }

void CSimpleProgress::SetStepName(WString name) { m_ranges.back().stepName = std::move(name); }

WString CSimpleProgress::GetStepName() { return m_ranges.back().stepName; }

Result CSimpleProgress::BeginRange(float fraction) {
  if (IsCancelled()) return QV_CANCELLED;
  const ProgressRange& parent = m_ranges.back();
  ProgressRange child;
  child.scale = parent.scale * fraction;
  // With a parent of scale 0.5, offset 0.2 and value 0.4, a fraction of 0.5 gives a child of scale
  // 0.25 starting at 0.4.
  child.offset = parent.offset + parent.scale * parent.value;
  child.value = 0.0f;
  child.stepId = parent.stepId;
  try {
    child.stepName = parent.stepName;
    m_ranges.push_back(std::move(child));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CSimpleProgress::EndRange(bool report) {
  if (IsCancelled()) return QV_CANCELLED;
  // The root stays, since other methods read back() without a check.
  if (m_ranges.size() <= 1) return QV_NOTHING;
  const ProgressRange& child = m_ranges.back();
  // The parent gains the child's full share even if the child stopped early: a child of scale 0.25
  // under a parent of scale 0.5 moves the parent's value from 0.4 to 0.9.
  ProgressRange& parent = m_ranges[m_ranges.size() - 2];
  // A range of zero share covers nothing of its parent (and dividing by it
  // would poison every later fraction with NaN).
  if (parent.scale != 0.0f) parent.value += child.scale / parent.scale;
  // Taken before the pop destroys the child. A child already at 1 ends where the parent now
  // stands, so Report is not called again for it.
  const float childPosition = child.offset + child.scale * child.value;
  m_ranges.pop_back();
  const ProgressRange& current = m_ranges.back();
  m_overall = current.offset + current.scale * current.value;
  if (report && HasChanged(childPosition)) Report();
  return QV_OK;
}

Result CSimpleProgress::SetValue(float value) {
  if (IsCancelled()) return QV_CANCELLED;
  if (!(value >= 0.0f)) value = 0.0f;  // also turns NaN into 0
  if (value > 1.0f) value = 1.0f;
  ProgressRange& current = m_ranges.back();
  current.value = value;
  m_overall = current.offset + current.scale * current.value;
  Report();
  return QV_OK;
}

Result CSimpleProgress::Finish() { return SetValue(1.0f); }

Result CSimpleProgress::Reset() {
  m_ranges.clear();
  m_ranges.push_back(RootRange());  // cannot fail: the capacity is kept
  const Result r = SetValue(0.0f);
  if (Failed(r)) return r;
  Report();
  return QV_OK;
}

float CSimpleProgress::GetValue() { return m_ranges.back().value; }

float CSimpleProgress::GetScale() { return m_ranges.back().scale; }

bool CSimpleProgress::HasChanged(float overall) { return std::fabs(m_overall - overall) >= kChangeThreshold; }

void CSimpleProgress::SetCallback(ProgressReportFunction report) { m_report = std::move(report); }

Result CAutoRigProgress::BeginRange(float fraction) {
  if (m_cancelled || IsCancelled()) return QV_CANCELLED;
  return CSimpleProgress::BeginRange(fraction);
}

Result CAutoRigProgress::EndRange(bool report) {
  if (m_cancelled) return QV_CANCELLED;
  // Once the whole is reached nothing more is reported or closed.
  if (m_overall >= 1.0f) return QV_OK;
  // Read before the close, so the host gets the id of the range that ended, not its parent's.
  const int stepId = m_ranges.back().stepId;
  const Result r = CSimpleProgress::EndRange(report);
  if (Failed(r) || r == QV_CANCELLED) return r;
  // Called whatever report says. A true answer still lets this close return QV_OK; later opens and
  // closes answer QV_CANCELLED and leave the stack as it is.
  if (m_callback) m_cancelled = m_callback(static_cast<double>(m_overall), stepId, 0);
  return QV_OK;
}

std::shared_ptr<CAutoRigProgress> MakeAutoRigProgress() {
  try {
    return std::make_shared<CAutoRigProgress>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SetProgressStepName(CProgress* progress, const WString& name) {
  if (progress) progress->SetStepName(name);
}

Result BeginProgressRange(CProgress* progress, float fraction) {
  return progress ? progress->BeginRange(fraction) : QV_NOTHING;
}

Result EndProgressRange(CProgress* progress, bool report) {
  return progress ? progress->EndRange(report) : QV_NOTHING;
}

Result AdvanceProgressRange(CProgress* progress, float fraction) {
  if (!progress) return QV_NOTHING;
  // With CAutoRigProgress, a cancel raised by this close shows in the answer of the BeginRange
  // below.
  progress->EndRange(true);
  return progress->BeginRange(fraction);
}

const std::map<int, WString>& ProgressStepTable() {
  static const std::map<int, WString> table = {
      {1, u"Import Model"},
      {2, u"Create Skeleton"},
      {3, u"Create Joint"},
      {4, u"Evaluate Body Joint"},
      {5, u"Apply Body Joint"},
      {6, u"Evaluate Finger Joint"},
      {7, u"Apply Finger Joint"},
      {8, u"Auto Rig"},
      {9, u"Characterize"},
      {10, u"ExportFbxToObj"},
      {11, u"ReadMotionOffsetSourceKZAvatar"},
      {12, u"ExportMotionOffsetResultKZAvatar"},
  };
  return table;
}

WString ProgressStepText() {
  WString text;
  for (const auto& [id, name] : ProgressStepTable()) {
    // Decimal digits are ASCII, so each char widens to the same UTF-16 unit.
    for (char c : std::to_string(id)) text.push_back(static_cast<char16_t>(c));
    text += u" : \"";
    text += name;
    text += u"\",\n";
  }
  return text;
}

}  // namespace QV
