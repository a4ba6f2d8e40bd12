// Field-table codecs and description helpers that the physics records share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"

namespace QV {

// Six flags stored as one byte each.
template <>
struct TFieldCodec<std::array<bool, 6>> {
  static Result Read(CIoStream& s, std::array<bool, 6>& v) {
    for (bool& b : v) QV_TRY(ReadBool8(s, b));
    return QV_OK;
  }
  static Result Write(CIoStream& s, const std::array<bool, 6>& v) {
    for (bool b : v) QV_TRY(WriteBool8(s, b));
    return QV_OK;
  }
  static void Describe(IMemberVisitor&, const WString&, std::array<bool, 6>*, bool) {}
  static std::uint64_t Memory(const std::array<bool, 6>&) { return 6; }
};

// A linked object shown as an object reference.
struct TLinkedObjectCodec : TFieldCodec<CBase*> {
  static void Describe(IMemberVisitor& m, const WString& n, CBase** v, bool) { m.MemberObject(n, *v); }
};

// A transform: its 60 bytes, shown by its parts.
struct TTransformCodec : TFieldCodec<CTransform<float>, int> {
  static void Describe(IMemberVisitor& m, const WString& n, CTransform<float>* v, bool ro);
};

// A list of points shown item by item under one title.
void DescribePointList(IMemberVisitor& visitor, const WString& name, std::vector<CVector3<float>>& points,
                       bool readOnly);

// An unsigned list shown as indexed values in a group of its own.
void DescribeIndexList(IMemberVisitor& visitor, const WString& name, std::vector<std::uint32_t>& values);

}  // namespace QV

namespace QV {

// The object under root that bears object's name exactly and is of the class
// (or derived); null when none is, or when object is null.
CBase* FindAgainByName(CBase* root, const CBase* object, const CRtti& record);

}  // namespace QV
