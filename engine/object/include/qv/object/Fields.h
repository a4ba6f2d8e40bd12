// Field tables: the members of a plain record (a key, a setting, a small
// custom-data record, a descriptor) listed once, in stored order, with the
// name they are shown under, the class version that first stores them and
// how they are shown. One table drives load, save, member description, copy
// and memory size together, so the five cannot drift apart; the disk size is
// what Save writes into a counting sink (DiskSizeOf).
//
// A new record class:
//
//   // Header (the record itself is in ClassCatalogue.inc):
//   class CMySetting : public TFieldRecord<CMySetting> {
//    public:
//     QV_DECLARE_RTTI(rtti::CMySetting)
//     static const TFieldTable<CMySetting>& Fields();
//     WString Label;
//     std::int32_t Mode = 0;
//     float Weight = 1.0f;  // stored from class version 102
//   };
//
//   // Source:
//   const TFieldTable<CMySetting>& CMySetting::Fields() {
//     static const TFieldTable<CMySetting> table(u"CMySetting Member", {
//         Field<&CMySetting::Label>(u"Label"),
//         Field<&CMySetting::Mode>(u"Mode").Enum(kModeNames, 3),
//         Field<&CMySetting::Weight>(u"Weight").Since(102),
//     });
//     return table;
//   }
//
// TFieldRecord (custom-data records) and TKeyRecord (keys, in
// qv/control/Keys.h) supply the protocol over the table; a class with one
// odd member writes that one override by hand and keeps the rest.
//
// Version gates: every entry is read from the stored class versions
// [Since, Until]. An entry with Until is an older form that only loading
// knows: a value stored in another type (OlderForm<&T::M, std::uint64_t>())
// or one that is read and dropped (Dropped<T, std::uint32_t>()); Save, the
// member description, copies and sizes pass over it. Group<T>(u"Title") and
// GroupEnd<T>() enclose shown members in a group of their own. A member
// struct with its own Fields() table is stored as its fields (read by the
// enclosing stored version) and shown as a group under the member's name; a
// std::vector of such structs is a 32-bit count and the elements, each shown
// as a group (the struct names kMinStoredBytes, the fewest bytes an element
// takes, to check the count against the bytes left).
//
// References: a CPointer<CBase> member is an owned reference (stored as
// the object's 8-byte id, bound by the resolve step, cloned along with the
// record and walked by the object walks); a plain CBase* member is a linked
// one (stored and bound alike, re-pointed through a clone map, not walked);
// a std::vector<CPointer<CBase>> is a 32-bit count and the ids. A map keyed
// by objects names the member that stages its values between load and
// resolve: KeyedField<&T::Map, &T::Pending>(u"Name"); its keys are linked
// and walked. References are shown by the object's name. Show<&T::M>(u"Name")
// shows a member at another place than it is stored. Older layouts: an
// OlderValue<&T::M, V>() a member takes where older versions lack it, an
// OlderBlock<&Fn>() of older members read by a function of its own; a slot
// no member holds is an Unused<T, Stored>().
//
// Stream forms: the older form (streams up to 301) and the current one may
// gate an entry apart. Since and Until gate both; LegacySince(v) gates the
// older form alone (the current form holds the entry in every class
// version), CurrentUntil(v) the current form alone, OnlyIn(form) keeps an
// entry out of the other form, and CurrentSince(v) is OnlyIn(Current).Since(v). A member of a member struct is entered as
// Field<Nested<&T::Struct, &S::Member>>(u"Name"). A member that no stream
// holds (shown and copied only) is Unstored(). References a load queued
// are bound by the resolve step from BindsSince(v) on (every version by
// default), and ResolveStep<&Fn>() runs a function of its own there.
// Copies: TFieldTable::Copy copies for CopyTo or for a clone (ECopyBy);
// CopiedOnlyBy(by) and NotCopied() keep a member out of the other copies.
// A keyed map's keys are walked unless NotWalked().
//
// Stored forms: bool as one byte (0 or 1), numbers little-endian as they
// are, WString as ReadWString/WriteWString, any other trivially copyable
// member as its bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <type_traits>
#include <vector>

#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// How one member type is stored, shown and counted.
template <class V, class Enable = void>
struct TFieldCodec {
  static_assert(std::is_trivially_copyable_v<V>, "a field member must be trivially copyable or have a codec");
  static Result Read(CIoStream& s, V& v) { return ReadValue(s, v); }
  static Result Write(CIoStream& s, const V& v) { return WriteValue(s, v); }
  static void Describe(IMemberVisitor&, const WString&, V*, bool) {}
  static std::uint64_t Memory(const V&) { return sizeof(V); }
};

template <>
struct TFieldCodec<bool> {
  static Result Read(CIoStream& s, bool& v) { return ReadBool8(s, v); }
  static Result Write(CIoStream& s, const bool& v) { return WriteBool8(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, bool* v, bool ro) { m.MemberBool(n, v, ro); }
  static std::uint64_t Memory(const bool&) { return 1; }
};

template <>
struct TFieldCodec<WString> {
  static Result Read(CIoStream& s, WString& v) { return ReadWString(s, v); }
  static Result Write(CIoStream& s, const WString& v) { return WriteWString(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, WString* v, bool ro) { m.MemberString(n, v, ro); }
  static std::uint64_t Memory(const WString& v) { return 32 + 2 * v.size(); }
};

// Plain numbers: stored as they are, shown by their own visitor operation.
template <class V, void (IMemberVisitor::*Show)(const WString&, V*, bool)>
struct TNumberCodec {
  static Result Read(CIoStream& s, V& v) { return ReadValue(s, v); }
  static Result Write(CIoStream& s, const V& v) { return WriteValue(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, V* v, bool ro) { (m.*Show)(n, v, ro); }
  static std::uint64_t Memory(const V&) { return sizeof(V); }
};
template <> struct TFieldCodec<std::uint8_t> : TNumberCodec<std::uint8_t, &IMemberVisitor::MemberByte> {};
template <> struct TFieldCodec<std::uint16_t> : TNumberCodec<std::uint16_t, &IMemberVisitor::MemberUShort> {};
template <> struct TFieldCodec<std::int32_t> : TNumberCodec<std::int32_t, &IMemberVisitor::MemberInt> {};
template <> struct TFieldCodec<std::uint32_t> : TNumberCodec<std::uint32_t, &IMemberVisitor::MemberUInt> {};
template <> struct TFieldCodec<std::uint64_t> : TNumberCodec<std::uint64_t, &IMemberVisitor::MemberUInt64> {};
template <> struct TFieldCodec<float> : TNumberCodec<float, &IMemberVisitor::MemberFloat> {};
template <> struct TFieldCodec<double> : TNumberCodec<double, &IMemberVisitor::MemberDouble> {};

template <>
struct TFieldCodec<CVector3<float>> : TFieldCodec<CVector3<float>, int> {
  static void Describe(IMemberVisitor& m, const WString& n, CVector3<float>* v, bool ro) {
    m.MemberVector3(n, &v->x, ro);
  }
};
template <>
struct TFieldCodec<CQuaternion<float>> : TFieldCodec<CQuaternion<float>, int> {
  static void Describe(IMemberVisitor& m, const WString& n, CQuaternion<float>* v, bool ro) {
    m.MemberQuaternion(n, &v->x, ro);
  }
};

template <class T>
class TFieldTable;

// A member of a member struct (nested as deep as needed):
// Field<Nested<&T::Blink, &CBlink::Rate>>(u"Blink.Rate").
template <auto Outer, auto Inner>
struct TNestedMember;

namespace detail {
// The member a table entry names, in a record.
template <auto Member, class T>
constexpr auto& Ref(T& o) {
  if constexpr (std::is_member_object_pointer_v<std::remove_cv_t<decltype(Member)>>)
    return o.*Member;
  else
    return std::remove_cv_t<decltype(Member)>::Get(o);
}
}  // namespace detail

template <auto Outer, auto Inner>
struct TNestedMember {
  template <class T>
  static constexpr auto& Get(T& o) {
    return detail::Ref<Inner>(detail::Ref<Outer>(o));
  }
};
template <auto Outer, auto Inner>
inline constexpr TNestedMember<Outer, Inner> Nested{};

// The two stream forms a record is read from: streams above 301 and the
// older ones up to 301.
enum class EStreamForm : std::uint8_t { Current = 0, Legacy = 1 };

// The copies a member takes part in: CopyTo onto another record, and the
// copy a clone starts from.
enum ECopyBy : std::uint8_t { kCopyByCopyTo = 1, kCopyByClone = 2, kCopyByAll = 3 };

namespace detail {
template <class S, class = void>
struct THasFieldTable : std::false_type {};
template <class S>
struct THasFieldTable<S, std::void_t<decltype(S::Fields())>> : std::true_type {};
}  // namespace detail

// A member struct with its own field table: its fields in stored order.
template <class S>
struct TFieldCodec<S, std::enable_if_t<detail::THasFieldTable<S>::value>> {
  static Result Read(CIoStream& s, S& v, std::int32_t version) { return S::Fields().Read(s, v, version); }
  static Result Write(CIoStream& s, const S& v) { return S::Fields().Write(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, S* v, bool) {
    m.BeginGroup(n);
    m.EnterGroup();
    S::Fields().DescribeFields(m, *v);
    m.LeaveGroup();
  }
  static std::uint64_t Memory(const S& v) { return S::Fields().MemorySize(v); }
};

// A list of such structs: a 32-bit count, then the elements. A read list
// replaces the member whole.
template <class S>
struct TFieldCodec<std::vector<S>, std::enable_if_t<detail::THasFieldTable<S>::value>> {
  static Result Read(CIoStream& s, std::vector<S>& v, std::int32_t version) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    QV_TRY(CheckStreamCount(s, count, S::kMinStoredBytes));
    std::vector<S> list;  // grown as read: a stream may not know its size
    for (std::uint32_t i = 0; i < count; ++i) {
      S element;
      QV_TRY(S::Fields().Read(s, element, version));
      list.push_back(std::move(element));
    }
    v = std::move(list);
    return QV_OK;
  }
  static Result Write(CIoStream& s, const std::vector<S>& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const S& element : v) QV_TRY(S::Fields().Write(s, element));
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<S>* v, bool ro) {
    for (S& element : *v) TFieldCodec<S>::Describe(m, n, &element, ro);
  }
  static std::uint64_t Memory(const std::vector<S>& v) {
    std::uint64_t n = 24;
    for (const S& element : v) n += S::Fields().MemorySize(element);
    return n;
  }
};

// ---- references

namespace detail {
inline CBase* ReferenceTarget(const CPointer<CBase>& p) { return p.Get(); }
inline CBase* ReferenceTarget(CBase* p) { return p; }
inline void DescribeReferenceName(IMemberVisitor& m, const WString& n, const CBase* o, bool ro) {
  WString name = o ? o->NameRef() : WString();
  m.MemberString(n, &name, ro);
}
}  // namespace detail

// An object reference: its 8-byte id queued on load and bound on resolve.
template <class P>
struct TReferenceCodec {
  static Result Read(CIoStream& s, CMemberLink& link, P&) { return StreamReadObjectReference64(s, link); }
  static void Resolve(CIoStream& s, CMemberLink& link, P& v) { v = ResolveNextReference(s, link, nullptr); }
  static Result Write(CIoStream& s, const P& v) { return WriteObjectReference(s, detail::ReferenceTarget(v)); }
  static void Describe(IMemberVisitor& m, const WString& n, P* v, bool ro) {
    detail::DescribeReferenceName(m, n, detail::ReferenceTarget(*v), ro);
  }
  static std::uint64_t Memory(const P&) { return 8; }
  static bool Holds(const P& v) { return detail::ReferenceTarget(v) != nullptr; }
};

// Owned: cloned with the record through the clone map, and walked.
template <>
struct TFieldCodec<CPointer<CBase>> : TReferenceCodec<CPointer<CBase>> {
  static void Reach(const CPointer<CBase>& v, std::vector<CBase*>& out) { out.push_back(v.Get()); }
  static Result CloneOwned(const CPointer<CBase>& from, CPointer<CBase>& into, CloneMap& map, void* context) {
    if (!from) {
      into.Reset();
      return QV_OK;
    }
    CPointer<CBase> clone;
    QV_TRY(from->CloneWithMap(clone, map, context));
    into = clone;
    return QV_OK;
  }
};

// Linked: re-pointed at its clone when the clone map holds one.
template <>
struct TFieldCodec<CBase*> : TReferenceCodec<CBase*> {
  static Result Remap(CBase*& v, const CloneMap& map) {
    if (v)
      if (auto it = map.find(v); it != map.end()) v = it->second;
    return QV_OK;
  }
};

// Owned, and never the record itself nor an object whose custom-data chain
// reaches the record: the record would own itself and keep itself alive.
struct TOwnedAcyclicCodec : TFieldCodec<CPointer<CBase>> {
  static Result Resolve(CIoStream& s, CMemberLink& link, CPointer<CBase>& v, const CBase& owner) {
    CBase* found = ResolveNextReference(s, link, nullptr);
    if (found && (found == &owner || CustomDataChainReaches(found, &owner))) return QV_E_BAD_DATA;
    v = found;
    return QV_OK;
  }
};

// The older stored form of a reference: a 4-byte id.
template <class Codec>
struct TNarrowReferenceCodec : Codec {
  template <class P>
  static Result Read(CIoStream& s, CMemberLink& link, P&) {
    return StreamReadObjectReference(s, link);
  }
};

// A list of owned references: a 32-bit count and the ids; shown as list
// items, each the referenced object's name under the member's name.
template <>
struct TFieldCodec<std::vector<CPointer<CBase>>> {
  using List = std::vector<CPointer<CBase>>;
  static Result Read(CIoStream& s, CMemberLink& link, List& v) { return StreamReadObjectReferenceList(s, link, v); }
  static void Resolve(CIoStream& s, CMemberLink& link, List& v) {
    for (CPointer<CBase>& p : v) p = ResolveNextReference(s, link, nullptr);
  }
  static Result Write(CIoStream& s, const List& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const CPointer<CBase>& p : v) QV_TRY(WriteObjectReference(s, p.Get()));
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, List* v, bool ro) {
    for (std::size_t i = 0; i < v->size(); ++i) {
      m.BeginListItem(static_cast<std::int32_t>(i));
      m.EnterGroup();
      detail::DescribeReferenceName(m, n, (*v)[i].Get(), ro);
      m.LeaveGroup();
    }
  }
  static std::uint64_t Memory(const List& v) { return 24 + 8 * v.size(); }
  static bool Holds(const List& v) { return !v.empty(); }
  static void Reach(const List& v, std::vector<CBase*>& out) {
    for (const CPointer<CBase>& p : v) out.push_back(p.Get());
  }
  // Element by element, as far as both lists reach.
  static Result CloneOwned(const List& from, List& into, CloneMap& map, void* context) {
    for (std::size_t i = 0; i < from.size() && i < into.size(); ++i)
      QV_TRY(TFieldCodec<CPointer<CBase>>::CloneOwned(from[i], into[i], map, context));
    return QV_OK;
  }
};

// One member of a record class T.
template <class T>
struct TField {
  enum class EKind : std::uint8_t { Member, OlderForm, GroupBegin, GroupEnd, Shown };

  // The stored class versions that hold an entry, in one stream form.
  struct TSpan {
    std::int32_t Since = 0;
    std::int32_t Until = std::numeric_limits<std::int32_t>::max();
  };

  const char16_t* Name = nullptr;
  EKind Kind = EKind::Member;
  TSpan Spans[2];                  // by EStreamForm
  std::uint8_t Forms = 3;          // the stream forms that hold it, a bit each
  std::int32_t BoundFrom = std::numeric_limits<std::int32_t>::min();  // see BindsSince
  std::uint8_t CopiedBy = kCopyByAll;
  bool IsReadOnly = false;         // shown read-only
  bool IsShown = true;             // listed by the member description
  const WString* EnumNames = nullptr;  // an int32 shown by name
  std::int32_t EnumNameCount = 0;

  // link: the load's member link, which references queue their ids in.
  Result (*Read)(CIoStream&, CMemberLink* link, T&, std::int32_t storedVersion) = nullptr;
  Result (*Write)(CIoStream&, const T&) = nullptr;
  void (*Describe)(IMemberVisitor&, T&, const TField&) = nullptr;
  void (*Copy)(const T&, T&) = nullptr;
  std::uint64_t (*Memory)(const T&) = nullptr;
  // Members holding references: bind what loading queued, tell whether the
  // record holds any, list the walked objects (nulls included), clone owned
  // ones through a clone map, re-point linked ones.
  Result (*Resolve)(CIoStream&, CMemberLink&, T&) = nullptr;
  bool (*Holds)(const T&) = nullptr;
  void (*Reach)(const T&, std::vector<CBase*>&) = nullptr;
  Result (*CloneOwned)(const T& from, T& to, CloneMap&, void*) = nullptr;
  Result (*Remap)(T&, const CloneMap&) = nullptr;

  constexpr TField Since(std::int32_t version) const {
    TField f = *this;
    f.Spans[0].Since = f.Spans[1].Since = version;
    return f;
  }
  // The last stored class version that holds the entry: an older form,
  // read by loading only.
  constexpr TField Until(std::int32_t version) const {
    TField f = *this;
    f.Spans[0].Until = f.Spans[1].Until = version;
    f.Kind = EKind::OlderForm;
    return f;
  }
  // The first class version of the older stream form that holds the entry;
  // the current form holds it in every version.
  constexpr TField LegacySince(std::int32_t version) const {
    TField f = *this;
    f.Spans[static_cast<int>(EStreamForm::Legacy)].Since = version;
    return f;
  }
  // The last class version of the current stream form that holds the entry.
  constexpr TField CurrentUntil(std::int32_t version) const {
    TField f = *this;
    f.Spans[static_cast<int>(EStreamForm::Current)].Until = version;
    return f;
  }
  // Held by one stream form only.
  constexpr TField OnlyIn(EStreamForm form) const {
    TField f = *this;
    f.Forms = static_cast<std::uint8_t>(1u << static_cast<int>(form));
    return f;
  }
  // Held by the current stream form alone, from class version `version`.
  constexpr TField CurrentSince(std::int32_t version) const { return OnlyIn(EStreamForm::Current).Since(version); }
  // The resolve step binds the references this entry queued only when the
  // stored class version is at least `version` (older ones stay unbound).
  constexpr TField BindsSince(std::int32_t version) const {
    TField f = *this;
    f.BoundFrom = version;
    return f;
  }
  // A member no stream holds: shown and copied only.
  constexpr TField Unstored() const {
    TField f = *this;
    f.Read = nullptr;
    f.Write = nullptr;
    return f;
  }
  constexpr TField CopiedOnlyBy(ECopyBy by) const {
    TField f = *this;
    f.CopiedBy = by;
    return f;
  }
  constexpr TField NotCopied() const {
    TField f = *this;
    f.CopiedBy = 0;
    return f;
  }
  // References the object walks pass over (a keyed map's keys that belong
  // to someone else's tree).
  constexpr TField NotWalked() const {
    TField f = *this;
    f.Reach = nullptr;
    return f;
  }
  constexpr bool InSpan(std::int32_t version, EStreamForm form) const {
    const int i = static_cast<int>(form);
    return (Forms >> i & 1u) && Spans[i].Since <= version && version <= Spans[i].Until;
  }
  constexpr bool IsStored(std::int32_t version, EStreamForm form = EStreamForm::Current) const {
    return Read && InSpan(version, form);
  }
  constexpr bool IsCurrent() const { return Kind == EKind::Member; }
  constexpr TField ReadOnly() const {
    TField f = *this;
    f.IsReadOnly = true;
    return f;
  }
  constexpr TField Hidden() const {
    TField f = *this;
    f.IsShown = false;
    return f;
  }
  constexpr TField Enum(const WString* names, std::int32_t count) const {
    TField f = *this;
    f.EnumNames = names;
    f.EnumNameCount = count;
    return f;
  }
};

namespace detail {
template <class M>
struct TMemberPointer;
template <class C, class V>
struct TMemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};
template <class M>
struct TMemberPointer<const M> : TMemberPointer<M> {};
template <auto Outer, auto Inner>
struct TMemberPointer<TNestedMember<Outer, Inner>> {
  using Class = typename TMemberPointer<decltype(Outer)>::Class;
  using Value = typename TMemberPointer<decltype(Inner)>::Value;
};

template <auto Member>
using TMemberCodec = TFieldCodec<typename TMemberPointer<decltype(Member)>::Value>;

template <auto Member, class Codec = TMemberCodec<Member>>
struct TFieldOps {
  using T = typename TMemberPointer<decltype(Member)>::Class;
  using V = typename TMemberPointer<decltype(Member)>::Value;
  static Result Read(CIoStream& s, CMemberLink* link, T& o, std::int32_t version) {
    if constexpr (requires(CIoStream& x, CMemberLink& l, V& y) { Codec::Read(x, l, y); }) {
      if (!link) return QV_E_INVALID_ARG;  // a reference needs the load's member link
      return Codec::Read(s, *link, detail::Ref<Member>(o));
    } else if constexpr (requires(CIoStream& x, V& y) { Codec::Read(x, y, version); }) {
      return Codec::Read(s, detail::Ref<Member>(o), version);
    } else {
      return Codec::Read(s, detail::Ref<Member>(o));
    }
  }
  static Result Write(CIoStream& s, const T& o) { return Codec::Write(s, detail::Ref<Member>(o)); }
  static void Describe(IMemberVisitor& m, T& o, const TField<T>& f) {
    const WString name(f.Name);
    if constexpr (std::is_same_v<V, std::int32_t>) {
      if (f.EnumNames) return m.MemberEnum(name, &detail::Ref<Member>(o), f.EnumNames, f.EnumNameCount, f.IsReadOnly);
    }
    Codec::Describe(m, name, &detail::Ref<Member>(o), f.IsReadOnly);
  }
  static void Copy(const T& from, T& to) {
    if constexpr (requires(const V& y, V& z) { Codec::Copy(y, z); })
      Codec::Copy(detail::Ref<Member>(from), detail::Ref<Member>(to));
    else if constexpr (std::is_array_v<V>)
      std::copy(std::begin(detail::Ref<Member>(from)), std::end(detail::Ref<Member>(from)),
                std::begin(detail::Ref<Member>(to)));
    else
      detail::Ref<Member>(to) = detail::Ref<Member>(from);
  }
  static std::uint64_t Memory(const T& o) {
    if constexpr (requires(const V& y) { Codec::Memory(y); })
      return Codec::Memory(detail::Ref<Member>(o));
    else
      return 0;  // a record whose codecs do not count counts its memory itself
  }

  // The reference operations of the codecs that have them.
  static void Fill(TField<T>& f) {
    if constexpr (requires(CIoStream& x, CMemberLink& l, V& y, const CBase& b) { Codec::Resolve(x, l, y, b); })
      f.Resolve = [](CIoStream& s, CMemberLink& link, T& o) -> Result {
        return Codec::Resolve(s, link, detail::Ref<Member>(o), static_cast<const CBase&>(o));
      };
    else if constexpr (requires(CIoStream& x, CMemberLink& l, V& y) { Codec::Resolve(x, l, y); })
      f.Resolve = [](CIoStream& s, CMemberLink& link, T& o) -> Result {
        Codec::Resolve(s, link, detail::Ref<Member>(o));
        return QV_OK;
      };
    if constexpr (requires(const V& y) { Codec::Holds(y); })
      f.Holds = [](const T& o) { return Codec::Holds(detail::Ref<Member>(o)); };
    if constexpr (requires(const V& y, std::vector<CBase*>& out) { Codec::Reach(y, out); })
      f.Reach = [](const T& o, std::vector<CBase*>& out) { Codec::Reach(detail::Ref<Member>(o), out); };
    if constexpr (requires(const V& y, V& z, CloneMap& m) { Codec::CloneOwned(y, z, m, nullptr); })
      f.CloneOwned = [](const T& from, T& to, CloneMap& map, void* context) {
        return Codec::CloneOwned(detail::Ref<Member>(from), detail::Ref<Member>(to), map, context);
      };
    if constexpr (requires(V& y, const CloneMap& m) { Codec::Remap(y, m); })
      f.Remap = [](T& o, const CloneMap& map) { return Codec::Remap(detail::Ref<Member>(o), map); };
  }
};
}  // namespace detail

// The table entry of a member: Field<&CMyRecord::Member>(u"Shown name"),
// or Field<&CMyRecord::Member, CMyCodec>(...) for a member stored or shown
// in a form of its own (a codec with Read, Write and Describe, and Memory
// where the record's memory is counted by its table).
template <auto Member, class Codec = detail::TMemberCodec<Member>>
constexpr TField<typename detail::TMemberPointer<decltype(Member)>::Class> Field(const char16_t* name) {
  using Ops = detail::TFieldOps<Member, Codec>;
  TField<typename Ops::T> f;
  f.Name = name;
  f.Read = &Ops::Read;
  f.Write = &Ops::Write;
  f.Describe = &Ops::Describe;
  f.Copy = &Ops::Copy;
  f.Memory = &Ops::Memory;
  Ops::Fill(f);
  return f;
}

// A member shown here, stored and copied by its own entry elsewhere.
template <auto Member, class Codec = detail::TMemberCodec<Member>>
constexpr TField<typename detail::TMemberPointer<decltype(Member)>::Class> Show(const char16_t* name) {
  TField<typename detail::TMemberPointer<decltype(Member)>::Class> f;
  f.Name = name;
  f.Kind = decltype(f)::EKind::Shown;
  f.Describe = &detail::TFieldOps<Member, Codec>::Describe;
  return f;
}

// The value a member takes when the stored version predates it (with
// Until): OlderValue<&T::Flag, true>().Until(206).
template <auto Member, auto Value>
constexpr TField<typename detail::TMemberPointer<decltype(Member)>::Class> OlderValue() {
  using T = typename detail::TMemberPointer<decltype(Member)>::Class;
  using V = typename detail::TMemberPointer<decltype(Member)>::Value;
  TField<T> f;
  f.Kind = TField<T>::EKind::OlderForm;
  f.IsShown = false;
  f.Read = [](CIoStream&, CMemberLink*, T& o, std::int32_t) -> Result {
    detail::Ref<Member>(o) = static_cast<V>(Value);
    return QV_OK;
  };
  return f;
}

// A block of an older layout that a function of its own reads into the
// record: Result Read(CIoStream&, T&, std::int32_t storedVersion), with
// Since and Until: OlderBlock<&ReadOlderContacts>().Until(118).
template <auto Read>
struct TOlderBlockOf;
template <class T, Result (*Read)(CIoStream&, T&, std::int32_t)>
struct TOlderBlockOf<Read> {
  using Record = T;
};
// A block that holds references takes the load's member link too:
// Result Read(CIoStream&, CMemberLink&, T&, std::int32_t storedVersion).
template <class T, Result (*Read)(CIoStream&, CMemberLink&, T&, std::int32_t)>
struct TOlderBlockOf<Read> {
  using Record = T;
};
template <auto Read>
constexpr TField<typename TOlderBlockOf<Read>::Record> OlderBlock() {
  using T = typename TOlderBlockOf<Read>::Record;
  TField<T> f;
  f.Kind = TField<T>::EKind::OlderForm;
  f.IsShown = false;
  if constexpr (std::is_invocable_v<decltype(Read), CIoStream&, CMemberLink&, T&, std::int32_t>)
    f.Read = [](CIoStream& s, CMemberLink* link, T& o, std::int32_t version) -> Result {
      if (!link) return QV_E_INVALID_ARG;  // a reference needs the load's member link
      return Read(s, *link, o, version);
    };
  else
    f.Read = [](CIoStream& s, CMemberLink*, T& o, std::int32_t version) { return Read(s, o, version); };
  return f;
}

// A stored value that no member holds: read and dropped, written as a
// default Stored (a slot the current layout keeps empty).
template <class T, class Stored, class Codec = TFieldCodec<Stored>>
constexpr TField<T> Unused() {
  TField<T> f;
  f.IsShown = false;
  f.Read = [](CIoStream& s, CMemberLink*, T&, std::int32_t) -> Result {
    Stored dropped{};
    return Codec::Read(s, dropped);
  };
  f.Write = [](CIoStream& s, const T&) { return Codec::Write(s, Stored{}); };
  return f;
}

namespace detail {
// Inserts an entry unless its key is there; a map with an Insert of its
// own (one that watches its keys) inserts through it.
template <class M, class K, class V>
Result InsertEntry(M& map, K key, const V& value) {
  if constexpr (requires { map.Insert(key, value, false); }) {
    const Result r = map.Insert(key, value, false);
    return Failed(r) ? r : QV_OK;
  } else {
    try {
      map.emplace(key, value);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  }
}
}  // namespace detail

// How a map keyed by objects is shown: a group under the member's name,
// each value under its key's name.
template <class M, class Codec = TFieldCodec<typename M::mapped_type>>
struct TKeyedMapCodec {
  static void Describe(IMemberVisitor& m, const WString& n, M* v, bool ro) {
    m.BeginGroup(n);
    m.EnterGroup();
    for (auto& [key, value] : *v) Codec::Describe(m, key ? key->NameRef() : WString(), &value, ro);
    m.LeaveGroup();
  }
};

// A map keyed by objects: a 32-bit count, then per entry the key's 8-byte
// id and the value (in Codec's form). Loading stages the values in Pending
// (a std::vector of the values) and the resolve step inserts them under
// the bound keys, in stored order (a key bound twice keeps the value read
// first); the map's own order is the saved order. Shown as TKeyedMapCodec
// shows it.
template <auto Map, auto Pending, class Codec = TFieldCodec<typename detail::TMemberPointer<decltype(Map)>::Value::mapped_type>>
constexpr TField<typename detail::TMemberPointer<decltype(Map)>::Class> KeyedField(const char16_t* name) {
  using T = typename detail::TMemberPointer<decltype(Map)>::Class;
  using M = typename detail::TMemberPointer<decltype(Map)>::Value;
  using V = typename M::mapped_type;
  TField<T> f;
  f.Name = name;
  f.Read = [](CIoStream& s, CMemberLink* link, T& o, std::int32_t) -> Result {
    if (!link) return QV_E_INVALID_ARG;
    detail::Ref<Pending>(o).clear();
    detail::Ref<Map>(o).clear();
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    static_assert(std::is_trivially_copyable_v<V>, "a keyed map's values are fixed-size");
    QV_TRY(CheckStreamCount(s, count, 8 + sizeof(V)));
    for (std::uint32_t i = 0; i < count; ++i) {
      V value{};
      QV_TRY(StreamReadObjectReference64(s, *link));
      QV_TRY(Codec::Read(s, value));
      detail::Ref<Pending>(o).push_back(value);
    }
    return QV_OK;
  };
  f.Resolve = [](CIoStream& s, CMemberLink& link, T& o) -> Result {
    detail::Ref<Map>(o).clear();
    for (const V& value : detail::Ref<Pending>(o))
      QV_TRY(detail::InsertEntry(detail::Ref<Map>(o), ResolveNextReference(s, link, nullptr), value));
    detail::Ref<Pending>(o).clear();
    return QV_OK;
  };
  f.Write = [](CIoStream& s, const T& o) -> Result {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(detail::Ref<Map>(o).size())));
    for (const auto& [key, value] : detail::Ref<Map>(o)) {
      QV_TRY(WriteObjectReference(s, key));
      QV_TRY(Codec::Write(s, value));
    }
    return QV_OK;
  };
  f.Describe = &detail::TFieldOps<Map, TKeyedMapCodec<M, Codec>>::Describe;
  f.Copy = [](const T& from, T& to) { detail::Ref<Map>(to) = detail::Ref<Map>(from); };
  f.Memory = [](const T&) -> std::uint64_t { return 48; };  // the map itself; its keys are not counted
  f.Holds = [](const T& o) { return !detail::Ref<Map>(o).empty(); };
  f.Reach = [](const T& o, std::vector<CBase*>& out) {
    for (const auto& entry : detail::Ref<Map>(o)) out.push_back(entry.first);
  };
  // Keys outside the clone map are dropped.
  f.Remap = [](T& o, const CloneMap& map) -> Result {
    M& entries = detail::Ref<Map>(o);
    const std::vector<std::pair<CBase*, V>> old(entries.begin(), entries.end());
    entries.clear();
    for (const auto& [key, value] : old)
      if (auto it = map.find(key); it != map.end()) QV_TRY(detail::InsertEntry(entries, it->second, value));
    return QV_OK;
  };
  return f;
}

// A map of names to a struct with its own field table, stored as a 32-bit
// count, the values in name order, then the names; a name read twice keeps
// the value read first. Shown as a group under the member's name, each
// value a group under its name.
template <class S>
struct TValuesThenNamesCodec {
  using Map = std::map<WString, S>;
  static Result Read(CIoStream& s, Map& v, std::int32_t version) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    QV_TRY(CheckStreamCount(s, count, S::kMinStoredBytes + 4));
    std::vector<S> values;  // grown as read: a stream may not know its size
    for (std::uint32_t i = 0; i < count; ++i) {
      S value;
      QV_TRY(S::Fields().Read(s, value, version));
      values.push_back(std::move(value));
    }
    std::vector<WString> names;
    for (std::uint32_t i = 0; i < count; ++i) {
      WString name;
      QV_TRY(ReadWString(s, name));
      names.push_back(std::move(name));
    }
    v.clear();
    for (std::uint32_t i = 0; i < count; ++i) QV_TRY(detail::InsertEntry(v, names[i], values[i]));
    return QV_OK;
  }
  static Result Write(CIoStream& s, const Map& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    for (const auto& entry : v) QV_TRY(S::Fields().Write(s, entry.second));
    for (const auto& entry : v) QV_TRY(WriteWString(s, entry.first));
    return QV_OK;
  }
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool ro) {
    m.BeginGroup(n);
    m.EnterGroup();
    for (auto& [name, value] : *v) TFieldCodec<S>::Describe(m, name, &value, ro);
    m.LeaveGroup();
  }
};

// A step of the resolve step of its own, after the references before it
// are bound: Result Step(T&), with Since and Until:
// ResolveStep<&DropOlderMaps>().Until(220).
template <auto Step>
struct TResolveStepOf;
template <class T, Result (*Step)(T&)>
struct TResolveStepOf<Step> {
  using Record = T;
};
template <auto Step>
constexpr TField<typename TResolveStepOf<Step>::Record> ResolveStep() {
  using T = typename TResolveStepOf<Step>::Record;
  TField<T> f;
  f.Kind = TField<T>::EKind::OlderForm;
  f.IsShown = false;
  f.Resolve = [](CIoStream&, CMemberLink&, T& o) { return Step(o); };
  return f;
}

// An older stored form of a member: a Stored value, converted on load.
template <auto Member, class Stored>
constexpr TField<typename detail::TMemberPointer<decltype(Member)>::Class> OlderForm() {
  using T = typename detail::TMemberPointer<decltype(Member)>::Class;
  using V = typename detail::TMemberPointer<decltype(Member)>::Value;
  TField<T> f;
  f.Kind = TField<T>::EKind::OlderForm;
  f.IsShown = false;
  f.Read = [](CIoStream& s, CMemberLink*, T& o, std::int32_t) -> Result {
    Stored stored{};
    QV_TRY(TFieldCodec<Stored>::Read(s, stored));
    detail::Ref<Member>(o) = static_cast<V>(stored);
    return QV_OK;
  };
  return f;
}

// A Stored value that older versions hold and loading drops.
template <class T, class Stored, class Codec = TFieldCodec<Stored>>
constexpr TField<T> Dropped() {
  TField<T> f;
  f.Kind = TField<T>::EKind::OlderForm;
  f.IsShown = false;
  f.Read = [](CIoStream& s, CMemberLink*, T&, std::int32_t) -> Result {
    Stored dropped{};
    return Codec::Read(s, dropped);
  };
  return f;
}

// The shown members between Group and GroupEnd form a group of their own.
template <class T>
constexpr TField<T> Group(const char16_t* title) {
  TField<T> f;
  f.Name = title;
  f.Kind = TField<T>::EKind::GroupBegin;
  return f;
}
template <class T>
constexpr TField<T> GroupEnd() {
  TField<T> f;
  f.Kind = TField<T>::EKind::GroupEnd;
  return f;
}

// The members of a record class, in stored order.
template <class T>
class TFieldTable {
 public:
  // title: the member-description group ("CMySetting Member"); null for
  // records that list their members without a group.
  TFieldTable(const char16_t* title, std::initializer_list<TField<T>> fields) : GroupTitle(title), Entries(fields) {}

  // Reads the fields a stored class version holds; the others keep their
  // values.
  Result Read(CIoStream& stream, T& record,
              std::int32_t storedVersion = std::numeric_limits<std::int32_t>::max()) const {
    return Read(stream, nullptr, record, storedVersion);
  }
  // With references: their ids are queued in link, for Resolve.
  // In the given stream form.
  Result Read(CIoStream& stream, CMemberLink* link, T& record, std::int32_t storedVersion,
              EStreamForm form = EStreamForm::Current) const {
    for (const TField<T>& f : Entries)
      if (f.IsStored(storedVersion, form)) QV_TRY(f.Read(stream, link, record, storedVersion));
    return QV_OK;
  }
  // Binds the references that Read queued, in the same order, and runs the
  // resolve steps.
  Result Resolve(CIoStream& stream, CMemberLink& link, T& record, std::int32_t storedVersion,
                 EStreamForm form = EStreamForm::Current) const {
    for (const TField<T>& f : Entries)
      if (f.Resolve && f.InSpan(storedVersion, form) && storedVersion >= f.BoundFrom)
        QV_TRY(f.Resolve(stream, link, record));
    return QV_OK;
  }
  // Whether any reference member holds an object or an entry.
  bool HoldsReferences(const T& record) const {
    for (const TField<T>& f : Entries)
      if (f.Holds && f.IsCurrent() && f.Holds(record)) return true;
    return false;
  }
  // The walked objects in table order, nulls included.
  std::vector<CBase*> Reached(const T& record) const {
    std::vector<CBase*> out;
    for (const TField<T>& f : Entries)
      if (f.Reach && f.IsCurrent()) f.Reach(record, out);
    return out;
  }
  Result CloneOwned(const T& from, T& to, CloneMap& map, void* context) const {
    for (const TField<T>& f : Entries)
      if (f.CloneOwned && f.IsCurrent()) QV_TRY(f.CloneOwned(from, to, map, context));
    return QV_OK;
  }
  Result Remap(T& record, const CloneMap& map) const {
    for (const TField<T>& f : Entries)
      if (f.Remap && f.IsCurrent()) QV_TRY(f.Remap(record, map));
    return QV_OK;
  }
  Result Write(CIoStream& stream, const T& record) const {
    for (const TField<T>& f : Entries)
      if (f.IsCurrent() && f.Write) QV_TRY(f.Write(stream, record));
    return QV_OK;
  }
  // The shown fields, without the group.
  void DescribeFields(IMemberVisitor& visitor, T& record) const {
    for (const TField<T>& f : Entries) {
      if (f.Kind == TField<T>::EKind::GroupBegin) {
        visitor.BeginGroup(f.Name);
        visitor.EnterGroup();
      } else if (f.Kind == TField<T>::EKind::GroupEnd) {
        visitor.LeaveGroup();
      } else if ((f.IsCurrent() || f.Kind == TField<T>::EKind::Shown) && f.IsShown) {
        f.Describe(visitor, record, f);
      }
    }
  }
  // The shown fields inside the table's group (when it has a title).
  void Describe(IMemberVisitor& visitor, T& record) const {
    if (!GroupTitle) return DescribeFields(visitor, record);
    visitor.BeginGroup(GroupTitle);
    visitor.EnterGroup();
    DescribeFields(visitor, record);
    visitor.LeaveGroup();
  }
  // The members that the copy `by` copies.
  void Copy(const T& from, T& to, ECopyBy by = kCopyByCopyTo) const {
    if (&from == &to) return;
    for (const TField<T>& f : Entries)
      if (f.IsCurrent() && f.Copy && (f.CopiedBy & by)) f.Copy(from, to);
  }
  std::uint64_t MemorySize(const T& record) const {
    std::uint64_t n = 0;
    for (const TField<T>& f : Entries)
      if (f.IsCurrent() && f.Memory) n += f.Memory(record);
    return n;
  }

  const char16_t* Title() const { return GroupTitle; }
  const std::vector<TField<T>>& List() const { return Entries; }

 private:
  const char16_t* GroupTitle;
  std::vector<TField<T>> Entries;
};

// Bytes that a record's Save(stream) writes, counted.
template <class R>
std::uint32_t DiskSizeOf(const R& record) {
  CStreamCounter counter;
  if (Failed(record.Save(counter))) return 0;
  return static_cast<std::uint32_t>(counter.Written());
}

// A custom-data record whose own members are the field table
// Derived::Fields(): the custom-data part first, then the fields. With
// LegacyChunk, a stream of version 301 or older holds the class version in
// a chunk of its own before the fields (read by LoadLegacy). The reference
// members of the table are bound by ResolveReferences, walked by the object
// walks (after the custom-data chain), cloned or re-pointed with the record.
template <class Derived, bool LegacyChunk = true>
class TFieldRecord : public CCustomData {
 public:
  TFieldRecord() = default;
  TFieldRecord(const TFieldRecord&) = default;

  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  Result CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const override {
    const Result r = CCustomData::CloneWithMap(out, map, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    Derived* clone = ObjectCast<Derived>(out.Get());
    if (!clone) return QV_E_BAD_DATA;
    return Derived::Fields().CloneOwned(self(), *clone, map, context);
  }
  Result RemapReferences(const CloneMap& map) override {
    QV_TRY(CCustomData::RemapReferences(map));
    return Derived::Fields().Remap(self(), map);
  }
  // A target of another class is refused before anything is copied.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    if (!target) return QV_E_INVALID_ARG;
    Derived* t = ObjectCast<Derived>(target);
    if (!t) return QV_E_BAD_DATA;
    QV_TRY(CCustomData::CopyTo(target, replaced));
    Derived::Fields().Copy(self(), *t);
    return QV_OK;
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (LegacyChunk && StreamVersion(stream) <= 301) return self().Derived::LoadLegacy(stream, link, progress);
    QV_TRY(LoadCustomDataPart(stream, link, progress));
    return ReadFields(stream, link, EStreamForm::Current);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (!LegacyChunk) return CCustomData::LoadLegacy(stream, link, progress);
    QV_TRY(LoadCustomDataPart(stream, link, progress));
    QV_TRY(ReadClassVersion(Derived::Rtti(), stream));
    return ReadFields(stream, link, EStreamForm::Legacy);
  }
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override {
    QV_TRY(CCustomData::ResolveReferences(stream, link));
    return Derived::Fields().Resolve(stream, link, self(), LoadedVersion, LoadedForm);
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CCustomData::Save(stream, progress));
    return Derived::Fields().Write(stream, self());
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    Derived::Fields().Describe(visitor, self());
    CCustomData::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return CCustomData::GetMemorySize() + Derived::Fields().MemorySize(self());
  }
  bool HasCustomData() const override {
    return Derived::Fields().HoldsReferences(self()) || CCustomData::HasCustomData();
  }

  // The object walks: the custom-data chain, then each walked reference.
  CBase* FindObject(const ObjectFilter& filter) override {
    if (CBase* found = CCustomData::FindObject(filter)) return found;
    for (CBase* o : Derived::Fields().Reached(self()))
      if (o)
        if (CBase* found = o->FindObject(filter)) return found;
    return nullptr;
  }
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override {
    CCustomData::CollectObjects(out, filter);
    for (CBase* o : Derived::Fields().Reached(self()))
      if (o) o->CollectObjects(out, filter);
  }
  bool MarkByIdSet(const ObjectIdSet& ids) override {
    bool found = CCustomData::MarkByIdSet(ids);
    for (CBase* o : Derived::Fields().Reached(self()))
      if (o) found |= o->MarkByIdSet(ids);
    return found;
  }
  void ClearMarks() override {
    CCustomData::ClearMarks();
    for (CBase* o : Derived::Fields().Reached(self()))
      if (o) o->ClearMarks();
  }
  Result CollectForSave(CIoStream& stream, void* context) override {
    const Result r = CCustomData::CollectForSave(stream, context);
    if (Failed(r) || r == QV_NOTHING) return r;
    for (CBase* o : Derived::Fields().Reached(self()))
      if (o) QV_TRY(o->CollectForSave(stream, context));
    return QV_OK;
  }
  // Each walked reference as owned, then the custom-data chain.
  void EnumReferences(IReferenceVisitor& visitor) override {
    for (CBase* o : Derived::Fields().Reached(self())) visitor.Visit(o, true);
    CCustomData::EnumReferences(visitor);
  }

 private:
  Result ReadFields(CIoStream& stream, CMemberLink& link, EStreamForm form) {
    LoadedVersion = StoredClassVersion(stream, Derived::Rtti());
    LoadedForm = form;
    return Derived::Fields().Read(stream, &link, self(), LoadedVersion, form);
  }
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  // The class version and stream form the last load read, for the resolve
  // step.
  std::int32_t LoadedVersion = std::numeric_limits<std::int32_t>::max();
  EStreamForm LoadedForm = EStreamForm::Current;
};

}  // namespace QV
