// The stream and description protocol of a physics class whose own members
// are the field table Self::Fields(), stored after the record of Base:
// - Load reads Base's record, then the fields that the class version the
//   stream holds for Self stores; a stream of version 301 or older goes to
//   LoadLegacy, which reads the older record of OlderBase, the class's
//   version chunk and the fields of the older form;
// - the resolve step binds the table's references after Base's;
// - Save writes Base's record, then the fields;
// - the description shows the table's group before Base's.
#pragma once

#include "qv/object/Base.h"
#include "qv/object/Fields.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

template <class Self, class Base, class OlderBase = Base>
class TFieldTableProtocol : public Base {
 public:
  using Base::Base;

  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return this->LoadLegacy(stream, link, progress);
    QV_TRY(Base::Load(stream, link, progress));
    return ReadFields(stream, link, EStreamForm::Current);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(OlderBase::LoadLegacy(stream, link, progress));
    QV_TRY(CBase::ReadClassVersion(Self::Rtti(), stream));
    return ReadFields(stream, link, EStreamForm::Legacy);
  }
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(Base::ResolveReferences(stream, link));
    return Self::Fields().Resolve(stream, link, self(), Self::Rtti().Version());
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(Base::Save(stream, progress));
    return Self::Fields().Write(stream, self());
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    Self::Fields().Describe(visitor, self());
    Base::DescribeMembers(visitor);
  }

 protected:
  Result ReadFields(CIoStream& stream, CMemberLink& link, EStreamForm form) {
    return Self::Fields().Read(stream, &link, self(), StoredClassVersion(stream, Self::Rtti()), form);
  }
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace QV
