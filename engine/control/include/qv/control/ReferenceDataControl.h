// A data control that holds one object by reference: not owned, watched
// (forgotten when the object goes), stored as its 8-byte id after the
// data-control part, and shown as one object member in the class's group.
//
//   class CMyControl : public TReferenceDataControl<CMyControl, CTarget> {
//    public:
//     static constexpr const char16_t* kMemberGroup = u"CMyControl Member";
//     static constexpr const char16_t* kReferenceName = u"Reference Target";
//     CWatchedPointer<CTarget> Target;
//     static constexpr auto kReference = &CMyControl::Target;
//   };
#pragma once

#include <vector>

#include "qv/control/DataControl.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

template <class Derived, class Target>
class TReferenceDataControl : public CDataControl {
 public:
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  // Re-pointed only when the map holds the object.
  Result RemapReferences(const CloneMap& map) override {
    CWatchedPointer<Target>& ref = Reference();
    if (ref)
      if (auto it = map.find(ref.Get()); it != map.end()) ref = ObjectCast<Target>(it->second);
    return CDataControl::RemapReferences(map);
  }
  // Onto another class nothing is copied.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override {
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    QV_TRY(CDataControl::CopyTo(target, displaced));
    t->*Derived::kReference = Reference().Get();
    return QV_OK;
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CDataControl::Load(stream, link, progress));
    return StreamReadObjectReference64(stream, link);
  }
  // Anything but a Target under the id is no reference.
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(CDataControl::ResolveReferences(stream, link));
    Reference() = ResolveNextReferenceAs<Target>(stream, link);
    return QV_OK;
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CDataControl::Save(stream, progress));
    return WriteObjectReference(stream, Reference().Get());
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.BeginGroup(Derived::kMemberGroup);
    visitor.EnterGroup();
    visitor.MemberObject(Derived::kReferenceName, Reference().Get());
    visitor.LeaveGroup();
    CDataControl::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + 8; }
  bool HasCustomData() const override { return Reference() != nullptr || CDataControl::HasCustomData(); }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  CWatchedPointer<Target>& Reference() { return static_cast<Derived&>(*this).*Derived::kReference; }
  const CWatchedPointer<Target>& Reference() const { return self().*Derived::kReference; }
};

}  // namespace QV
