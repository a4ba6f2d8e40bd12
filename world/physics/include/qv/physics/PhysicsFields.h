// Field-table codecs and description helpers that the physics records share.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Handle.h"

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

// The object under root that bears object's name exactly and is of the class
// (or derived); null when none is, or when object is null.
CBase* FindAgainByName(CBase* root, const CBase* object, const CRtti& record);

// The object when it is of the class Kind (or derived), as a T.
template <class T>
T* AsKindOf(CBase* object, const CRtti& kind) {
  return static_cast<T*>(IsKindOf(object, kind));
}

// A linked object that is neither counted nor walked and forgets an object
// that is destroyed: its 8-byte id queued on load and bound on resolve to
// an object of the class Kind (or derived), else to none; re-pointed at its
// clone through a clone map; shown as an object reference.
template <class T, const CRtti& Kind>
struct TWatchedLinkCodec {
  using P = CWatchedPointer<T>;
  static Result Read(CIoStream& s, CMemberLink& link, P&) { return StreamReadObjectReference64(s, link); }
  static void Resolve(CIoStream& s, CMemberLink& link, P& v) {
    v = AsKindOf<T>(ResolveNextReference(s, link, nullptr), Kind);
  }
  static Result Write(CIoStream& s, const P& v) { return WriteObjectReference(s, v.Get()); }
  static void Describe(IMemberVisitor& m, const WString& n, P* v, bool) { m.MemberObject(n, v->Get()); }
  static std::uint64_t Memory(const P&) { return 8; }
  static bool Holds(const P& v) { return v != nullptr; }
  static Result Remap(P& v, const CloneMap& map) {
    if (v != nullptr)
      if (auto it = map.find(v.Get()); it != map.end()) v = AsKindOf<T>(it->second, Kind);
    return QV_OK;
  }
};

// The linked object found again under root by its name among objects of
// the class Kind (or derived); none when none is.
template <class T>
void RelinkWatched(CWatchedPointer<T>& p, CBase* root, const CRtti& kind) {
  if (p != nullptr) p = AsKindOf<T>(FindAgainByName(root, p.Get(), kind), kind);
}

// A square matrix stored as its floats row by row, shown as a list of them.
template <class M, int N>
struct TMatrixCodec {
  static Result Read(CIoStream& s, M& v) { return s.Read(&v.m[0][0], sizeof(float) * N * N, sizeof(float) * N * N); }
  static Result Write(CIoStream& s, const M& v) { return s.Write(&v.m[0][0], sizeof(float) * N * N); }
  static void Describe(IMemberVisitor& m, const WString& n, M* v, bool ro) {
    m.BeginList(n, N * N);
    m.EnterGroup();
    for (int i = 0; i < N * N; ++i) {
      m.BeginListItem(i);
      m.MemberFloat(u"", &v->m[i / N][i % N], ro);
    }
    m.LeaveGroup();
  }
  static std::uint64_t Memory(const M&) { return sizeof(float) * N * N; }
};
using TMatrix4Codec = TMatrixCodec<CMatrix4<float>, 4>;
using TMatrix3Codec = TMatrixCodec<CMatrix3<float>, 3>;

// Values listed item by item, each an indexed item under the list's name,
// in a group of that name.
template <class V>
void DescribeIndexedItems(IMemberVisitor& visitor, const WString& name, std::vector<V>& values) {
  visitor.BeginGroup(name);
  visitor.EnterGroup();
  for (std::size_t i = 0; i < values.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    if constexpr (std::is_same_v<V, float>)
      visitor.MemberFloat(name, &values[i], false);
    else if constexpr (std::is_same_v<V, CVector3<float>>)
      visitor.MemberVector3(name, &values[i].x, false);
    else
      visitor.MemberUInt(name, &values[i], false);
  }
  visitor.LeaveGroup();
}

// A list stored as a 32-bit count and its items (bounded by the bytes
// left), shown as indexed items.
template <class V>
struct TIndexedListCodec {
  static Result Read(CIoStream& s, std::vector<V>& v) { return ReadCountedArray(s, v); }
  static Result Write(CIoStream& s, const std::vector<V>& v) { return WriteCountedArray(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<V>* v, bool) {
    DescribeIndexedItems(m, n, *v);
  }
  static std::uint64_t Memory(const std::vector<V>& v) { return sizeof(V) * v.size(); }
};

// A list of points shown item by item under one title.
void DescribePointList(IMemberVisitor& visitor, const WString& name, std::vector<CVector3<float>>& points,
                       bool readOnly);

// An unsigned list shown as indexed values in a group of its own.
void DescribeIndexList(IMemberVisitor& visitor, const WString& name, std::vector<std::uint32_t>& values);

}  // namespace QV

