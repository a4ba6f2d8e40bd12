/*
 * Animates named facial weights with key curves and adds them up for a character. A name is
 * reduced to a 64-bit hash, which keys the compounds, the curves and the tables that controls hand
 * to each other. In the key control the order matters: names are set, compounds are built for
 * them, curves are bound to the compounds, and only then can evaluation sample one value per hash.
 * The weight object keeps controls under numeric ids, updates the active ones and sums their
 * tables into Weights, from which GetChannelValue answers. Streams carry the names and not the
 * hashes, so loading computes them again.
 */
#include "qv/facial/FacialWeights.h"

#include <algorithm>
#include <new>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/Helpers.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// FNV-1a over the UTF-16 units, each fed as low byte and then high byte, so the result does not
// depend on the machine's byte order. The multiplication is meant to wrap at 64 bits. No case
// folding is applied, so names have to match in case.
std::uint64_t FacialWeightNameHash(const WString& name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char16_t c : name) {
    h = (h ^ (std::uint64_t(c) & 0xFF)) * 0x100000001b3ull;
    h = (h ^ (std::uint64_t(c) >> 8)) * 0x100000001b3ull;
  }
  return h;
}

namespace {

// std::to_string has no char16_t form; widening character by character works because decimal
// digits are plain ASCII.
WString DecimalText(std::uint64_t v) {
  const std::string s = std::to_string(v);
  return WString(s.begin(), s.end());
}

Result WriteStringList(CIoStream& stream, const std::vector<WString>& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  for (const WString& s : list) QV_TRY(WriteWString(stream, s));
  return QV_OK;
}

Result ReadStringList(CIoStream& stream, std::vector<WString>& list) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // The count comes from the stream and sizes the vector below, so it is checked before anything
  // is allocated.
  QV_TRY(CheckStreamCount(stream, n, 4));
  std::vector<WString> out(n);
  for (WString& s : out) QV_TRY(ReadWString(stream, s));
  // Handed over only after the last string has been read, so a failed read leaves the caller's
  // list as it was.
  list = std::move(out);
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- base

Result CFacialWeightBaseControl::ResetWeights() {
  // Zeroes the values but keeps the entries, so a reader of the table still finds the hashes.
  for (auto& [hash, value] : FacialWeightData) value = 0.0f;
  return QV_OK;
}

Result CFacialWeightBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // Null is refused here with QV_E_BAD_DATA, before the base class sees it.
  if (target == nullptr) return QV_E_BAD_DATA;
  return CControl::CopyTo(target, displaced);
}

Result CFacialWeightBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  // Streams after version 301 with class version 100 hold one more 32-bit value at this point. It
  // is read and thrown away so that the data after it stays aligned.
  if (StreamVersion(stream) > 301 && StoredClassVersion(stream, rtti::CFacialWeightBaseControl) == 100) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
  }
  return QV_OK;
}

Result CFacialWeightBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  return CControl::Save(stream, progress);
}

void CFacialWeightBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFacialWeightBaseControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"FacialWeightData");
  visitor.EnterGroup();
  // Sorted by hash, so the order of the report does not depend on how the table iterates.
  std::map<std::uint64_t, float> sorted(FacialWeightData.begin(), FacialWeightData.end());
  for (auto& [hash, value] : sorted) {
    float copy = value;  // edits through the visitor do not reach the table
    visitor.MemberFloat(DecimalText(hash), &copy, false);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CFacialWeightBaseControl::GetMemorySize() const {
  return CControl::GetMemorySize() + 16 + FacialWeightData.size() * 16;
}

// ---------------------------------------------------------------- key control

Result CFacialWeightKeyControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CFacialWeightKeyControl>(out);
}

// Compounds and curves are left out on purpose of sharing nothing: Clone gives the new control its
// own compounds and then binds curves to them.
CFacialWeightKeyControl::CFacialWeightKeyControl(const CFacialWeightKeyControl& other)
    : CFacialWeightBaseControl(other),
      WeightPairSets(other.WeightPairSets),
      WeightNameList(other.WeightNameList),
      AttributeList(other.AttributeList),
      WeightNameHashList(other.WeightNameHashList) {}

CFacialWeightKeyControl::~CFacialWeightKeyControl() { ForgetCurves(); }

// A curve handed out by GetWeightCurve can outlive this control, so each one is told to let go of
// its owner before the lists are dropped.
void CFacialWeightKeyControl::ForgetCurves() {
  for (auto& [hash, list] : CurveFloatArray)
    for (auto& c : list)
      if (c) c->ForgetOwner();
  CurveFloatArray.clear();
}

void CFacialWeightKeyControl::SetWeightNames(const std::vector<WString>& names) {
  // The list passed in may be WeightNameList itself, in which case only the hashes are recomputed.
  // Compounds and curves are not touched here; new names need BuildWeightCurves before they can be
  // keyed or evaluated.
  if (&names != &WeightNameList) WeightNameList = names;
  WeightNameHashList.resize(WeightNameList.size());
  for (std::size_t i = 0; i < WeightNameList.size(); ++i) WeightNameHashList[i] = FacialWeightNameHash(WeightNameList[i]);
  SetModified(true);
}

Result CFacialWeightKeyControl::BuildWeightCurves() {
  auto desc = CAttributeDesc::CreateAttribute(u"Weight", ZT::AT_FLOAT, ZT::AF_KEYABLE);
  if (!desc) return QV_E_OUT_OF_MEMORY;
  AttributeList.push_back(u"Weight");
  for (const WString& name : WeightNameList) {
    const std::uint64_t h = GetWeightHash(name);
    // An existing compound is kept, so building again does not lose animation data, and a name
    // listed twice gets one compound.
    if (WeightCompounds.count(h)) continue;
    WeightCompounds.emplace(h, std::make_shared<CCompoundData>(0u, AttributeDescList{desc}));
  }
  return BindWeightCurves();
}

// Leaves one curve per hash, at index 0 of its list, wrapping the float control of the compound.
// Each name needs a compound first; one without it ends the call with QV_E_BAD_DATA, and the names
// before it are already bound.
Result CFacialWeightKeyControl::BindWeightCurves() {
  for (const WString& name : WeightNameList) {
    const std::uint64_t h = GetWeightHash(name);
    auto& list = CurveFloatArray[h];
    // Surplus curves are detached before the resize drops them. For a new hash the resize creates
    // the empty slot 0 that is filled below.
    for (std::size_t i = 1; i < list.size(); ++i)
      if (list[i]) list[i]->ForgetOwner();
    list.resize(1);
    auto it = WeightCompounds.find(h);
    if (it == WeightCompounds.end() || !it->second) return QV_E_BAD_DATA;
    auto curve = std::dynamic_pointer_cast<ZT::RFloatControl>(it->second->GetControl(u"Weight"));
    if (!curve) return QV_E_BAD_DATA;
    CPointer<Curve> holder(new (std::nothrow) Curve(this, std::move(curve)));
    if (!holder) return QV_E_OUT_OF_MEMORY;
    // The old curve is detached only once its replacement exists, so a failed allocation leaves it
    // bound.
    if (list[0]) list[0]->ForgetOwner();
    list[0] = holder;
  }
  return QV_OK;
}

// Looks the name up in the list instead of hashing it, so 0 stands for a name this control does
// not have. Where names repeat, the first entry answers.
std::uint64_t CFacialWeightKeyControl::GetWeightHash(const WString& name) const {
  for (std::size_t i = 0; i < WeightNameList.size() && i < WeightNameHashList.size(); ++i)
    if (WeightNameList[i] == name) return WeightNameHashList[i];
  return 0;
}

Result CFacialWeightKeyControl::SetWeightKey(float value, QVTime time, const WString& name) {
  auto it = CurveFloatArray.find(GetWeightHash(name));
  // A name that was set without curves being built ends here, as does a name that is unknown.
  if (it == CurveFloatArray.end() || it->second.empty() || !it->second[0]) return QV_E_BAD_DATA;
  return SetChannelValueAtTime(*it->second[0], time, value, -1);
}

CPointer<CFacialWeightKeyControl::Curve> CFacialWeightKeyControl::GetWeightCurve(std::size_t index,
                                                                                 const WString& name) const {
  auto it = CurveFloatArray.find(GetWeightHash(name));
  // BindWeightCurves leaves a single curve per name, so after it an index above 0 gives null.
  if (it == CurveFloatArray.end() || index >= it->second.size()) return nullptr;
  return it->second[index];
}

Result CFacialWeightKeyControl::RemoveWeight(const WString& name) {
  const auto at = std::find(WeightNameList.begin(), WeightNameList.end(), name);
  if (at == WeightNameList.end()) return QV_E_INVALID_ARG;
  const std::size_t i = static_cast<std::size_t>(at - WeightNameList.begin());
  // Taken before the erases below, which remove the list entry it is read from. If the hash list
  // is shorter than the name list, the hash is computed from the name.
  const std::uint64_t h = i < WeightNameHashList.size() ? WeightNameHashList[i] : FacialWeightNameHash(name);
  WeightNameList.erase(at);
  if (i < WeightNameHashList.size()) WeightNameHashList.erase(WeightNameHashList.begin() + std::ptrdiff_t(i));
  WeightPairSets.erase(name);
  if (WeightCompounds.erase(h) == 0) return QV_E_INVALID_ARG;
  auto c = CurveFloatArray.find(h);
  if (c == CurveFloatArray.end()) return QV_E_INVALID_ARG;
  // Detached first, since someone else may still hold the curve after the map has let go of it.
  for (auto& holder : c->second)
    if (holder) holder->ForgetOwner();
  CurveFloatArray.erase(c);
  SetModified(true);
  return QV_OK;
}

// Keeps the name's position and moves its pairs, compound and curves to the new key, so the
// animation itself is carried over. Equal names return QV_NOTHING before anything changes; an
// unknown old name is an error.
Result CFacialWeightKeyControl::RenameWeight(const WString& oldName, const WString& newName) {
  if (oldName == newName) return QV_NOTHING;
  const auto at = std::find(WeightNameList.begin(), WeightNameList.end(), oldName);
  if (at == WeightNameList.end()) return QV_E_INVALID_ARG;
  const std::size_t i = static_cast<std::size_t>(at - WeightNameList.begin());
  WeightNameHashList.resize(WeightNameList.size());
  const std::uint64_t hOld = WeightNameHashList[i];
  const std::uint64_t hNew = FacialWeightNameHash(newName);
  WeightNameList[i] = newName;
  WeightNameHashList[i] = hNew;
  if (auto p = WeightPairSets.find(oldName); p != WeightPairSets.end()) {
    // emplace does not overwrite: if the new name already has pairs, those stay and the old name's
    // pairs are dropped. The compounds below follow the same rule.
    WeightPairSets.emplace(newName, p->second);
    WeightPairSets.erase(oldName);
  }
  if (auto c = WeightCompounds.find(hOld); c != WeightCompounds.end()) {
    WeightCompounds.emplace(hNew, c->second);
    WeightCompounds.erase(hOld);
  }
  if (auto c = CurveFloatArray.find(hOld); c != CurveFloatArray.end()) {
    // Curves are moved only when the new hash has none. Otherwise the existing ones win, and the
    // old ones are detached and discarded.
    if (!CurveFloatArray.count(hNew)) {
      // Copied out before the erase, which invalidates the iterator.
      auto moved = c->second;
      CurveFloatArray.erase(hOld);
      CurveFloatArray.emplace(hNew, std::move(moved));
    } else {
      for (auto& holder : c->second)
        if (holder) holder->ForgetOwner();
      CurveFloatArray.erase(hOld);
    }
  }
  SetModified(true);
  return QV_OK;
}

Result CFacialWeightKeyControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Rebuilt from nothing, so a removed or renamed weight does not linger. If a curve is missing,
  // the call fails and the table holds only the weights sampled before it.
  FacialWeightData.clear();
  for (std::uint64_t h : WeightNameHashList) {
    auto it = CurveFloatArray.find(h);
    if (it == CurveFloatArray.end() || it->second.empty() || !it->second[0]) return QV_E_BAD_DATA;
    float v = 0.0f;
    QV_TRY(it->second[0]->Evaluate(time, v, 0.0f));
    FacialWeightData[h] = v;
  }
  return QV_OK;
}

QVTime CFacialWeightKeyControl::GetLastKeyTime() const {
  // Starting from 0 means that a control without keys reports 0, and so does one whose keys all
  // lie before 0.
  QVTime last = 0;
  for (const auto& [h, list] : CurveFloatArray)
    for (const auto& c : list)
      if (c && c->GetCurve() && c->GetCurve()->GetKeyCount() > 0)
        last = std::max<QVTime>(last, c->GetCurve()->GetLastKeyTime());
  return last;
}

bool CFacialWeightKeyControl::HasCustomData() const {
  return !WeightCompounds.empty() || CFacialWeightBaseControl::HasCustomData();
}

// The control's own flag is not enough, because the curves keep their own modified state; one
// changed curve makes the whole control count as modified.
bool CFacialWeightKeyControl::IsModified() const {
  if (CFacialWeightBaseControl::IsModified()) return true;
  for (const auto& [h, data] : WeightCompounds)
    if (data && data->AnyCurveModified()) return true;
  return false;
}

// Passes the state down to the curves as well. Otherwise clearing the flag here would still leave
// IsModified true because of them.
void CFacialWeightKeyControl::OnModified(bool modified) {
  CFacialWeightBaseControl::OnModified(modified);
  for (auto& [h, data] : WeightCompounds)
    if (data) data->SetCurvesModified(modified);
}

// Makes an independent copy: the compounds are cloned, whereas CopyTo shares them with the target.
Result CFacialWeightKeyControl::Clone(CPointer<CBase>& out) const {
  // Null compounds are refused up front, because the loop below calls Clone on each one without a
  // further test.
  for (const auto& [h, data] : WeightCompounds)
    if (!data) return QV_E_BAD_DATA;
  CPointer<CFacialWeightKeyControl> c(new (std::nothrow) CFacialWeightKeyControl(*this));
  if (!c) return QV_E_OUT_OF_MEMORY;
  // Set early, so `out` already holds the new control if a later step fails.
  out = c.Get();
  for (const WString& name : WeightNameList) {
    const std::uint64_t h = GetWeightHash(name);
    auto it = WeightCompounds.find(h);
    // The count test keeps a name that is listed twice from being cloned a second time.
    if (it == WeightCompounds.end() || c->WeightCompounds.count(h)) continue;
    auto copy = std::dynamic_pointer_cast<CCompoundData>(it->second->Clone());
    if (!copy) return QV_E_OUT_OF_MEMORY;
    c->WeightCompounds.emplace(h, std::move(copy));
  }
  // Has to follow the cloning, since binding fails for a name without a compound.
  const Result r = c->BindWeightCurves();
  if (Failed(r)) return r;
  return c->SyncFrom(this);
}

Result CFacialWeightKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CFacialWeightBaseControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CFacialWeightKeyControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->AttributeList = AttributeList;
    t->WeightPairSets = WeightPairSets;
    t->WeightNameList = WeightNameList;
    t->WeightNameHashList = WeightNameHashList;
    t->WeightCompounds = WeightCompounds;  // shared animation data
    // The target's curves still wrap its former compounds, so they are dropped before the
    // rebinding that follows. A copy onto itself only rebinds.
    t->ForgetCurves();
  }
  (void)t->BindWeightCurves();
  return QV_OK;
}

Result CFacialWeightKeyControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CFacialWeightBaseControl::Load(stream, link, progress));
  std::vector<WString> names;
  QV_TRY(ReadStringList(stream, names));
  // Emptied before the names are set, because BuildWeightCurves keeps a compound that already
  // exists and old animation data would survive the load.
  WeightCompounds.clear();
  ForgetCurves();
  AttributeList.clear();
  WeightNameList.clear();
  WeightNameHashList.clear();
  SetWeightNames(names);
  // The compounds have to exist before their data is read: one block per name follows, in the
  // order of the name list.
  QV_TRY(BuildWeightCurves());
  for (const WString& name : WeightNameList) {
    auto it = WeightCompounds.find(GetWeightHash(name));
    // A failing block read is passed on: the stream would be misaligned.
    if (it != WeightCompounds.end() && it->second) {
      QV_TRY(it->second->LoadData(stream, link, progress));
    } else {
      // Should a name have no compound, its block is still read, into a throwaway object, to move
      // the stream past it.
      CCompoundData sink(nullptr);
      QV_TRY(sink.LoadData(stream, link, progress));
    }
  }
  // Replaces the entry that BuildWeightCurves added with the list that was stored.
  QV_TRY(ReadStringList(stream, AttributeList));
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  QV_TRY(CheckStreamCount(stream, m, 8));
  WeightPairSets.clear();
  for (std::uint32_t i = 0; i < m; ++i) {
    WString name;
    QV_TRY(ReadWString(stream, name));
    std::uint32_t k = 0;
    QV_TRY(ReadU32(stream, k));
    // One pair takes 8 bytes in the stream, a 32-bit unsigned value and a 32-bit signed one.
    QV_TRY(CheckStreamCount(stream, k, 8));
    PairSet pairs;
    for (std::uint32_t j = 0; j < k; ++j) {
      std::uint32_t a = 0;
      std::int32_t b = 0;
      QV_TRY(ReadU32(stream, a));
      QV_TRY(ReadI32(stream, b));
      pairs.emplace(a, b);
    }
    WeightPairSets.emplace(std::move(name), std::move(pairs));
  }
  return QV_OK;
}

// The order has to mirror Load: names, one data block per name, attributes, pair sets. A name
// listed twice writes its block twice, because Load reads one block per list entry. Hashes and
// curves are not written; Load derives both.
Result CFacialWeightKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CFacialWeightBaseControl::Save(stream, progress));
  QV_TRY(WriteStringList(stream, WeightNameList));
  for (const WString& name : WeightNameList) {
    auto it = WeightCompounds.find(GetWeightHash(name));
    // A name without data (set after the curves were built) writes an empty
    // block, so that loading stays in step.
    if (it != WeightCompounds.end() && it->second) {
      QV_TRY(it->second->SaveData(stream, progress));
    } else {
      CCompoundData empty(0u, AttributeDescList{});
      QV_TRY(empty.SaveData(stream, progress));
    }
  }
  QV_TRY(WriteStringList(stream, AttributeList));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightPairSets.size())));
  for (const auto& [name, pairs] : WeightPairSets) {
    QV_TRY(WriteWString(stream, name));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(pairs.size())));
    for (const auto& [a, b] : pairs) {
      QV_TRY(WriteValue(stream, a));
      QV_TRY(WriteValue(stream, b));
    }
  }
  return QV_OK;
}

void CFacialWeightKeyControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFacialWeightKeyControl Member");
  visitor.EnterGroup();
  auto strings = [&](const char16_t* title, std::vector<WString>& list, bool readOnly) {
    visitor.BeginGroup(title);
    visitor.EnterGroup();
    for (std::size_t i = 0; i < list.size(); ++i) visitor.MemberString(DecimalText(i), &list[i], readOnly);
    visitor.LeaveGroup();
  };
  strings(u"AttributeList", AttributeList, true);
  strings(u"WeightNameList", WeightNameList, false);
  visitor.BeginGroup(u"WeightNameHashList");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < WeightNameHashList.size(); ++i)
    visitor.MemberUInt64(DecimalText(i), &WeightNameHashList[i], true);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"CurveFloatArray");
  visitor.EnterGroup();
  // Holds pointers to the lists, sorted by hash, which gives a steady order without copying the
  // curves.
  std::map<std::uint64_t, const std::vector<CPointer<Curve>>*> sorted;
  for (const auto& [h, list] : CurveFloatArray) sorted.emplace(h, &list);
  for (const auto& [h, list] : sorted) {
    visitor.BeginGroup(DecimalText(h));
    visitor.EnterGroup();
    for (std::size_t i = 0; i < list->size(); ++i) {
      visitor.BeginGroup(DecimalText(i));
      visitor.EnterGroup();
      const auto& curve = (*list)[i] ? (*list)[i]->GetCurve() : nullptr;
      // An empty slot or one without a curve is reported as a group with no keys.
      const std::uint64_t keys = curve ? curve->GetKeyCount() : 0;
      for (std::uint64_t j = 0; j < keys; ++j) {
        ZT::RTime t = 0;
        curve->GetKeyTime(static_cast<std::uint32_t>(j), t);
        std::int32_t time = static_cast<std::int32_t>(t);
        float value = 0.0f;
        // Shows the curve evaluated at the key's own time. Time and value are local copies, which
        // is why they are passed as read-only.
        curve->Evaluate(t, value, 0.0f);
        visitor.BeginGroup(DecimalText(j));
        visitor.EnterGroup();
        visitor.MemberInt(u"Time", &time, true);
        visitor.MemberFloat(u"Value", &value, true);
        visitor.LeaveGroup();
      }
      visitor.LeaveGroup();
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CFacialWeightBaseControl::DescribeMembers(visitor);
}

std::uint64_t CFacialWeightKeyControl::GetMemorySize() const {
  // Compounds shared through CopyTo are counted in full by each control that holds them.
  std::uint64_t data = 0;
  for (const auto& [h, d] : WeightCompounds)
    if (d) data += d->GetDataMemoryUsed();
  return CFacialWeightBaseControl::GetMemorySize() + 64 + data + WeightNameList.size() * 40 +
         WeightNameHashList.size() * 8;
}

// ---------------------------------------------------------------- facial weight object

Result CFacialWeightObject::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFacialWeightObject>(out); }

// The map holds pointers, so the copy starts out sharing its controls with the original.
// LoadedOrder is not copied; it has a meaning only between Load and ResolveReferences.
CFacialWeightObject::CFacialWeightObject(const CFacialWeightObject& other)
    : CControl(other),
      WeightControls(other.WeightControls),
      ExpressionChannelScale(other.ExpressionChannelScale),
      Weights(other.Weights) {}

CFacialWeightObject::~CFacialWeightObject() { WeightControls.clear(); }

CFacialWeightBaseControl* CFacialWeightObject::GetWeightControl(std::uint32_t id) const {
  auto it = WeightControls.find(id);
  return it == WeightControls.end() ? nullptr : it->second.Get();
}

Result CFacialWeightObject::SetWeightControl(std::uint32_t id, CFacialWeightBaseControl* control) {
  // Keeps a reference for the length of the call, so the control stays alive through the binding
  // below.
  CPointer<CFacialWeightBaseControl> held(control);
  if (control == nullptr) return QV_E_INVALID_ARG;
  // A taken id is refused before anything is bound.
  if (WeightControls.count(id)) return QV_E_INVALID_ARG;
  // Binds only when the objects differ. The control enters the map after that, so a failed binding
  // leaves the map unchanged.
  if (control->GetControlledObject() != GetControlledObject()) {
    const Result bound = control->SetControlledObject(GetControlledObject());
    if (Failed(bound)) return bound;
  }
  WeightControls.emplace(id, held);
  SetModified(true);
  return QV_OK;
}

Result CFacialWeightObject::SetExpressionChannelScale(float scale) {
  // Takes effect at the next EvaluateRts, and only for the control under kFacialExpressionChannel.
  ExpressionChannelScale = scale;
  SetModified(true);
  return QV_OK;
}

namespace {

std::vector<CFacialWeightKeyControl*> KeyControlsBelow(CBase* start) {
  std::vector<CBase*> found;
  CollectObjectsOfClass(start, rtti::CFacialWeightKeyControl, found, false);
  std::vector<CFacialWeightKeyControl*> out;
  // Entries that do not cast are dropped, so callers can use the pointers without testing them.
  for (CBase* b : found)
    if (auto* k = ObjectCast<CFacialWeightKeyControl>(b)) out.push_back(k);
  return out;
}

}  // namespace

// Takes the first name list that is not empty, in the order of the map, and does not merge the
// lists of several key controls. If none has names the result is empty.
void CFacialWeightObject::GetWeightNames(std::vector<WString>& out) const {
  out.clear();
  for (const auto& [id, control] : WeightControls) {
    if (!control) continue;
    for (CFacialWeightKeyControl* k : KeyControlsBelow(control.Get()))
      if (!k->GetWeightNameList().empty()) {
        out = k->GetWeightNameList();
        return;
      }
  }
}

Result CFacialWeightObject::RenameWeight(const WString& oldName, const WString& newName) {
  for (const auto& [id, control] : WeightControls) {
    if (!control) continue;
    for (CFacialWeightKeyControl* k : KeyControlsBelow(control.Get())) {
      const auto& names = k->GetWeightNameList();
      // Key controls without the old name are skipped, because RenameWeight would return an error
      // for them and end the loop.
      if (std::find(names.begin(), names.end(), oldName) == names.end()) continue;
      const Result r = k->RenameWeight(oldName, newName);
      if (Failed(r)) return r;
    }
  }
  const std::uint64_t hOld = FacialWeightNameHash(oldName), hNew = FacialWeightNameHash(newName);
  if (hOld != hNew) {
    // The subscript creates an entry of 0 when the old name had no value, so the new name then
    // starts at 0. A value already stored under the new hash is kept, since emplace does not
    // overwrite.
    const float v = Weights[hOld];
    Weights.emplace(hNew, v);
    Weights.erase(hOld);
  }
  return QV_OK;
}

Result CFacialWeightObject::ClearWeightControls() {
  WeightControls.clear();
  return QV_OK;
}

bool CFacialWeightObject::GetChannelValue(std::uint64_t hash, std::int32_t kind, float& value) const {
  // Kind 0 is the only one answered. Whenever the result is false, `value` is left as the caller
  // set it.
  if (kind != 0) return false;
  auto it = Weights.find(hash);
  if (it == Weights.end()) return false;
  value = it->second;
  return true;
}

Result CFacialWeightObject::EvaluateRts(QVTime time) {
  // With this setting on, Weights keeps the result of the last evaluation.
  if (GetTelraInternalSettings().DisableFacialObjectUpdate) return QV_NOTHING;
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  Weights.clear();
  for (const auto& [id, control] : WeightControls) {
    // An inactive control is neither updated nor summed, so its names can be absent from the
    // table. In the layer control they would stay, with a factor of 0.
    if (!control || !control->Active) continue;
    (void)control->UpdateRts(time);
    // The update's result is not looked at, so a control that failed adds whatever its table
    // holds. With 0.3 from a plain control and 0.5 from the expression channel at a scale of 0.5,
    // one hash sums to 0.55.
    const float scale = id == kFacialExpressionChannel ? ExpressionChannelScale : 1.0f;
    for (const auto& [hash, value] : control->GetFacialWeightData()) Weights[hash] += value * scale;
  }
  return QV_OK;
}

Result CFacialWeightObject::EvaluateData(QVTime time) {
  const Result r = CControl::EvaluateData(time);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CFacialWeightObject::SetControlledObject(CTelra* object) {
  const Result r = CControl::SetControlledObject(object);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Stops at the first control that fails; the ones before it already follow the new object.
  for (auto& [id, control] : WeightControls)
    if (control) QV_TRY(control->SetControlledObject(object));
  return QV_OK;
}

CBase* CFacialWeightObject::FindObject(const ObjectFilter& filter) {
  // This object's own chain is asked before the weight controls, and the first hit ends the
  // search.
  if (CBase* found = CControl::FindObject(filter)) return found;
  for (auto& [id, control] : WeightControls)
    if (control)
      if (CBase* found = control->FindObject(filter)) return found;
  return nullptr;
}

void CFacialWeightObject::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CControl::CollectObjects(out, filter);
  for (auto& [id, control] : WeightControls)
    if (control) control->CollectObjects(out, filter);
}

bool CFacialWeightObject::MarkByIdSet(const ObjectIdSet& ids) {
  // Accumulated with |= so that the controls after a hit are still visited and marked. This object
  // ends up marked when anything below it is.
  bool found = CControl::MarkByIdSet(ids);
  for (auto& [id, control] : WeightControls)
    if (control) found |= control->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CFacialWeightObject::ClearMarks() {
  CControl::ClearMarks();
  for (auto& [id, control] : WeightControls)
    if (control) control->ClearMarks();
}

Result CFacialWeightObject::RelinkByName(CBase* root) {
  QV_TRY(CControl::RelinkByName(root));
  for (auto& [id, control] : WeightControls)
    if (control) QV_TRY(control->RelinkByName(root));
  return QV_OK;
}

Result CFacialWeightObject::Clone(CPointer<CBase>& out) const {
  // The copy constructor shares the weight controls, so the clone plays the same ones as the
  // original. CloneWithMap is the variant that clones them too.
  auto* c = new (std::nothrow) CFacialWeightObject(*this);
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  // `out` takes hold of the object before SyncFrom runs, so a failure there does not lose it.
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CFacialWeightObject::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CFacialWeightObject>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Replaces each control in the clone's map with a clone of it, passing the same map along so
  // that the whole operation shares one record.
  for (auto& [id, control] : clone->WeightControls) {
    if (!control) continue;
    CPointer<CBase> copy;
    QV_TRY(control->CloneWithMap(copy, map, context));
    auto* typed = ObjectCast<CFacialWeightBaseControl>(copy.Get());
    // A copy that is not a facial weight control leaves the slot empty; otherwise the clone is
    // registered as its parent.
    control = typed;
    if (typed) typed->AddParentObject(clone);
  }
  return QV_OK;
}

Result CFacialWeightObject::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CFacialWeightObject>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    // The controls are shared with the target, not cloned, and they replace whatever the target's
    // map held.
    t->WeightControls = WeightControls;
    t->Weights = Weights;
  }
  t->ExpressionChannelScale = ExpressionChannelScale;
  return QV_OK;
}

Result CFacialWeightObject::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // For stream versions up to 301 the base class's legacy reader does the whole job, and the
  // weight controls are left as they are.
  if (StreamVersion(stream) <= 301) return CControl::LoadLegacy(stream, link, progress);
  QV_TRY(CControl::Load(stream, link, progress));
  WeightControls.clear();
  LoadedOrder.clear();
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // An entry takes 12 bytes: a 4-byte id and an 8-byte reference.
  QV_TRY(CheckStreamCount(stream, n, 12));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t id = 0;
    std::uint64_t object = 0;
    QV_TRY(ReadU32(stream, id));
    QV_TRY(ReadU64(stream, object));
    // A repeated id keeps its first entry; its reference is still taken
    // back in order, into nothing.
    link.AppendReference(object);
    // Records the ids in stream order for ResolveReferences. Ids 3, 1, 3 give 3, 1, -1; the 64-bit
    // type leaves room for -1 beside every 32-bit id.
    LoadedOrder.push_back(WeightControls.emplace(id, nullptr).second ? std::int64_t(id) : -1);
  }
  // Class versions before 101 store no scale, so the neutral value stands for them.
  ExpressionChannelScale = 1.0f;
  if (StoredClassVersion(stream, rtti::CFacialWeightObject) >= 101) QV_TRY(ReadValue(stream, ExpressionChannelScale));
  return QV_OK;
}

Result CFacialWeightObject::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base comes first, because its Load also ran before the references of this class were
  // appended.
  QV_TRY(CControl::ResolveReferences(stream, link));
  // References come back in the order in which Load appended them, so this walks LoadedOrder and
  // not the map. An entry of -1 still uses up its reference but stores nothing.
  for (std::int64_t id : LoadedOrder) {
    CFacialWeightBaseControl* control = ResolveNextReferenceAs<CFacialWeightBaseControl>(stream, link);
    if (id >= 0) WeightControls[static_cast<std::uint32_t>(id)] = control;
  }
  LoadedOrder.clear();
  return QV_OK;
}

Result CFacialWeightObject::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  // QV_NOTHING from the base ends the call too, and the weight controls are then not visited.
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& [id, control] : WeightControls)
    if (control) QV_TRY(control->CollectForSave(stream, context));
  return QV_OK;
}

Result CFacialWeightObject::Save(CIoStream& stream, CProgress* progress) const {
  // Weights is left out of the stream, since EvaluateRts rebuilds it. The scale comes last, where
  // Load looks for it.
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightControls.size())));
  for (const auto& [id, control] : WeightControls) {
    QV_TRY(WriteValue(stream, id));
    QV_TRY(WriteObjectReference(stream, control.Get()));
  }
  return WriteValue(stream, ExpressionChannelScale);
}

void CFacialWeightObject::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFacialWeightObject Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Weights");
  visitor.EnterGroup();
  // The visitor gets the address of the stored value, so an edit reaches the table and lasts until
  // the next evaluation clears it. The base control's report hands out copies instead.
  for (auto& [hash, value] : Weights) visitor.MemberFloat(DecimalText(hash), &value, false);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

void CFacialWeightObject::EnumReferences(IReferenceVisitor& visitor) {
  CControl::EnumReferences(visitor);
  // Empty slots are passed on as well, so a visitor has to expect null.
  for (auto& [id, control] : WeightControls) visitor.Visit(control.Get(), true);
}

std::uint64_t CFacialWeightObject::GetMemorySize() const {
  // An estimate per map entry; the weight controls' own memory is not included.
  return CControl::GetMemorySize() + 16 + WeightControls.size() * 48 + Weights.size() * 48;
}

}  // namespace QV
