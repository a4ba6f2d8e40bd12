// The clip control of an attribute family: it plays other controls of the
// family (its sources) one after another on its timeline through the clip
// template and cross-fades from one clip into the next, keeping the result
// in the family base's outputs. The families differ only in how outputs are
// taken from a source, blended and filled when there are no clip keys; the
// derived class names those steps:
//
//   class CMyClipControl : public TFamilyClipControl<CMyClipControl, CMyBaseControl, NORMAL_CLIP> {
//    public:
//     QV_DECLARE_RTTI(rtti::CMyClipControl)
//     // Whether evaluation needs a controlled object before anything else.
//     static constexpr bool kNeedsObject = true;
//     void ResetOutputs();                     // at the start of every evaluation
//     Result NoClipKeys();                     // the answer without clip keys
//     using Snapshot = ...;                    // a source's outputs, taken by value
//     static Snapshot Outputs(const CMyBaseControl& source);
//     void TakeOutputs(const Snapshot& from);
//     // d: ticks to the next clip's start, w: the transition window (d <= w).
//     void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next);
//     void DescribeTitle(IMemberVisitor& visitor);
//     void AfterCopyTo(CMyClipControl& target) const {}
//   };
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

template <class Derived, class Base, std::int32_t DefaultUpdateType>
class TFamilyClipControl : public TChildWalks<Base, TFamilyClipControl<Derived, Base, DefaultUpdateType>>,
                           public CClipBase<CClipKey> {
  using Walks = TChildWalks<Base, TFamilyClipControl<Derived, Base, DefaultUpdateType>>;

 public:
  using FamilyBase = Base;
  using CClipBase<CClipKey>::Keys;
  using CClipBase<CClipKey>::Layers;
  using CClipBase<CClipKey>::ControlStatic;

  TFamilyClipControl() : CClipBase<CClipKey>(this) {}
  // The family part, the clip keys and "Update Type"; the sources come with
  // CloneWithMap.
  TFamilyClipControl(const TFamilyClipControl& other)
      : Walks(static_cast<const Base&>(other)), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
    Keys = other.Keys;
  }
  ~TFamilyClipControl() override { this->RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<Derived>(out); }

  // Appends a source with its "Control Static" flag.
  Result InsertClip(CControl* control, bool isStatic) { return this->AddClip(control, isStatic); }

  // The source of key i as a control of the family, or null.
  Base* SourceAt(std::size_t i) const { return i < Keys.size() ? ObjectCast<Base>(this->SourceOf(Keys[i])) : nullptr; }

  // The window before clip b in which clip a fades into it.
  QVTime TransitionWindow(std::uint32_t a, std::uint32_t b) const {
    const CClipKey& next = Keys[b];
    if (UpdateType == NORMAL_CLIP || this->GetClipLength(next, nullptr) > 0)
      return std::min<QVTime>(next.TransitionRange, TickSum(std::int64_t(next.Time) - Keys[a].Time));
    if (UpdateType == SINGLE_FRAME_TO_KEY) return TickSum(std::int64_t(next.Time) - this->GetClipEndTime(a));
    return 0;
  }

  Result EvaluateData(QVTime t) override {
    const Result base = CControl::EvaluateData(t);
    if (Failed(base) || base == QV_NOTHING) return base;
    if constexpr (Derived::kNeedsObject)
      if (this->GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
    self().ResetOutputs();
    std::uint32_t a = 0, b = 0;
    QVTime d = 0;
    const std::int32_t code = this->FindClipKeyAtTime(t, static_cast<std::uint32_t>(LastClipIndex), a, b, d);
    if (code == CS_NO_KEYS) return self().NoClipKeys();
    LastClipIndex = a;
    // A key whose ClipID names no source of the family is refused; nothing
    // missing is touched.
    if (code == CS_BEFORE_FIRST) {
      Base* first = SourceAt(0);
      if (first == nullptr) return QV_E_BAD_DATA;
      QV_TRY(first->UpdateData(this->ToSourceTime(0, Keys[0])));
      self().TakeOutputs(Derived::Outputs(*first));
      return QV_OK;
    }
    Base* from = SourceAt(a);
    if (from == nullptr) return QV_E_BAD_DATA;
    QV_TRY(from->UpdateData(this->ToSourceTime(TickSum(std::int64_t(t) - Keys[a].Time), Keys[a])));
    const auto current = Derived::Outputs(*from);
    const QVTime w = a == b ? 0 : TransitionWindow(a, b);
    if (a == b || d > w) {
      self().TakeOutputs(current);
      return QV_OK;
    }
    Base* to = SourceAt(b);
    if (to == nullptr) return QV_E_BAD_DATA;
    QV_TRY(to->UpdateData(this->ToSourceTime(0, Keys[b])));
    self().BlendOutputs(current, Derived::Outputs(*to), static_cast<float>(d), static_cast<float>(w), Keys[b]);
    return QV_OK;
  }

  Result SetControlledObject(CTelra* object) override {
    return this->SourcesFollow(object, Base::SetControlledObject(object));
  }
  QVTime GetLastKeyTime() const override { return this->GetClipsLastKeyTime(); }
  bool CanControl(CTelra* object) const override {
    const auto* other = ObjectCast<Derived>(object);
    return other != nullptr && this->IsSameClips(*other);
  }
  bool HasCustomData() const override { return !Layers.empty() || Base::HasCustomData(); }

  // ---- walks over the sources (the rest are TChildWalks')
  std::vector<CPointer<CControl>>& Children() { return Layers; }
  Result RelinkByName(CBase* root) override {
    if (root == nullptr) return QV_E_INVALID_ARG;
    QV_TRY(child_controls::Relink(Layers, root));
    return Base::RelinkByName(root);
  }
  void EnumReferences(IReferenceVisitor& visitor) override {
    for (auto& c : Layers)
      if (c) visitor.Visit(c.Get(), true);
    Base::EnumReferences(visitor);
  }

  // ---- copies
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  Result CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const override {
    const Result r = Base::CloneWithMap(out, map, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    auto* target = ObjectCast<Derived>(out.Get());
    if (target == nullptr) return QV_E_BAD_DATA;
    return this->CloneSourcesInto(*target, map, context);
  }
  // The family part, then the sources move to the target (the target's
  // former sources go to `displaced`), the keys and flags are copied, and
  // so is the clip search position. "Update Type" stays the target's.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override {
    QV_TRY(Base::CopyTo(target, displaced));
    return this->template CopyClipsTo<Derived>(target, displaced, [&](Derived& t) {
      t.LastClipIndex = LastClipIndex;
      self().AfterCopyTo(t);
    });
  }

  // ---- persistence: the family part, the source ids, the clip keys, the
  // flags, then "Update Type".
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(Base::Load(stream, link, progress));
    return LoadClipRecord(stream, link);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(Base::LoadLegacy(stream, link, progress));
    return LoadClipRecord(stream, link);
  }
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(Base::ResolveReferences(stream, link));
    this->ResolveSources(stream, link);
    return QV_OK;
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(Base::Save(stream, progress));
    QV_TRY(this->SaveClipPart(stream, EClipPartOrder::KeysFirst));
    return WriteValue(stream, UpdateType);
  }

  // The title, "CClip Member" with "Update Type", the clip part, then the
  // family part.
  void DescribeMembers(IMemberVisitor& visitor) override {
    static const WString kUpdate[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY", u""};
    self().DescribeTitle(visitor);
    visitor.BeginGroup(u"CClip Member");
    visitor.EnterGroup();
    visitor.MemberEnum(u"Update Type", &UpdateType, kUpdate, 3, true);
    visitor.LeaveGroup();
    this->DescribeClipPart(visitor);
    Base::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return Base::GetMemorySize() + sizeof(CClipBase<CClipKey>) + sizeof(UpdateType) + sizeof(LastClipIndex) +
           8 * Layers.size() + sizeof(CClipKey) * Keys.size() + ControlStatic.size();
  }

  // Family hooks with a default.
  void AfterCopyTo(Derived&) const {}

  std::int32_t UpdateType = DefaultUpdateType;
  std::uint64_t LastClipIndex = 0;  // the clip search position; not stored

 private:
  Result LoadClipRecord(CIoStream& stream, CMemberLink& link) {
    QV_TRY(this->LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst));
    return ReadI32(stream, UpdateType);
  }
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// The clip control of a family whose output is one value of its base
// (Family::Get and Family::Set; Family::WithoutKeys answers for a control
// without clip keys): the value blends linearly into the next clip's by the
// easing of the part of the window that has passed. Its member group is
// named after its record and holds nothing.
template <class Derived, class Family, const CRtti& Record>
class TValueFamilyClipControl : public TFamilyClipControl<Derived, typename Family::Base, SINGLE_FRAME_TO_KEY> {
 public:
  QV_DECLARE_RTTI(Record)
  using Snapshot = typename Family::Value;
  static constexpr bool kNeedsObject = false;
  void ResetOutputs() {}
  Result NoClipKeys() { return Family::WithoutKeys(*this); }
  static Snapshot Outputs(const typename Family::Base& source) { return Family::Get(source); }
  void TakeOutputs(const Snapshot& value) { Family::Set(*this, value); }
  void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next) {
    const float k = EvaluateTransitionCurve(1.0f - d / w, next.TransitionType, next.TransitionStrength);
    Family::Set(*this, from + (to - from) * k);
  }
  void DescribeTitle(IMemberVisitor& visitor) {
    WString title(Record.Name, Record.Name + std::char_traits<char>::length(Record.Name));
    title += u" Member";
    visitor.BeginGroup(title);
    visitor.EnterGroup();
    visitor.LeaveGroup();
  }
};

}  // namespace QV
