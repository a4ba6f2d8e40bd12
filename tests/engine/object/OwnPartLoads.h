// Builders of the custom-data record tests: a record's own bytes as Save
// writes them, loads of hand-made own parts in the current and the older
// stream form, and a visitor that lists the member names it is shown.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"

namespace recordtest {

using namespace QV;
using qvtest::Bytes;
using B = qvtest::B;

// The custom-data part a record without name and chained records writes:
// class id, size, object id, name, custom data and next record.
inline constexpr std::size_t kCustomDataPart = 8 + 4 + 8 + 4 + 8 + 8;

// What a record writes after the first `skip` bytes (by default its
// custom-data part).
inline Bytes OwnPart(const CBase& record, std::size_t skip = kCustomDataPart) {
  const Bytes saved = qvtest::SaveBytes(record);
  if (saved.size() < skip) return {};
  return Bytes(saved.begin() + static_cast<std::ptrdiff_t>(skip), saved.end());
}

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stream over one record's bytes: reads take from the front and fail
// when short; it tells the bytes left and keeps the class versions set.
class RecordReader final : public CIoStream, public IStreamBudget {
 public:
  RecordReader(Bytes data, std::int32_t version) : Data(std::move(data)), Version(version) {}
  Result SetIoBuffer(CIoBuffer*) override { return 0; }
  Result SetProgress(CProgress*) override { return 0; }
  Result Read(void* dest, std::uint64_t destSize, std::uint64_t count) override {
    if (!dest || destSize < count) return QV_E_INVALID_ARG;
    if (count > Data.size() - Pos) return QV_E_RANGE;
    std::memcpy(dest, Data.data() + Pos, count);
    Pos += count;
    return 0;
  }
  Result Write(const void*, std::uint64_t) override { return QV_E_NOT_SUPPORTED; }
  Result Skip(std::uint32_t n) override {
    if (n > Data.size() - Pos) return QV_E_RANGE;
    Pos += n;
    return 0;
  }
  Result GetFolder(WString&) override { return 0; }
  Result GetVersion(std::int32_t& v) override {
    v = Version;
    return 0;
  }
  bool RegisterObject(std::uint64_t, CLoadContext*) override { return true; }
  CBase* FindObjectById(std::uint64_t id) override {
    auto it = Objects.find(id);
    return it == Objects.end() ? nullptr : it->second;
  }
  void AddCollectedObject(CBase*) override {}
  Result GetClassVersion(std::int32_t& v, const CRtti* r) override {
    auto it = ClassVersions.find(r);
    v = it == ClassVersions.end() ? r->Version() : it->second;
    return 0;
  }
  Result SetClassVersion(const CRtti* r, std::int32_t v) override {
    ClassVersions[r] = v;
    return 0;
  }
  bool HasClassVersion(const CRtti* r) override { return ClassVersions.count(r) != 0; }
  void ClearClassVersions() override { ClassVersions.clear(); }
  void DeferReference(std::uint64_t, CBase*) override {}
  std::uint64_t BytesLeft() const override { return Data.size() - Pos; }

  // What the object lookup finds by id.
  std::map<std::uint64_t, CBase*> Objects;

 private:
  Bytes Data;
  std::size_t Pos = 0;
  std::int32_t Version;
  std::map<const CRtti*, std::int32_t> ClassVersions;
};

// Loads `body` (everything after the record's size field) into the record
// from a stream of the given version whose class table records the class
// at `classVersion`; a load that succeeds must read every byte.
template <class T>
Result LoadBody(T& record, const Bytes& body, std::int32_t streamVersion = 306, std::int32_t classVersion = 0) {
  RecordReader in(body, streamVersion);
  if (classVersion != 0) in.SetClassVersion(&T::Rtti(), classVersion);
  CLoadContext link;
  const Result r = record.Load(in, link, nullptr);
  if (Succeeded(r)) {
    EXPECT_EQ(in.BytesLeft(), 0u) << "the load left bytes unread";
  }
  return r;
}

// A current custom-data record's own part at a class version.
template <class T>
Result LoadCurrent(T& record, std::int32_t classVersion, const Bytes& own) {
  return LoadBody(record, Cat(qvtest::CustomData306(77), own), 306, classVersion);
}

// An older record (stream 301): the custom-data part in its older form,
// then `rest` (class version chunks and fields).
template <class T>
Result LoadOlder(T& record, const Bytes& rest) {
  return LoadBody(record, Cat(qvtest::LegacyCustomData(77), rest), 301);
}

// The member names shown, in order; groups as "[title" and "]".
struct Names : IMemberVisitor {
  std::vector<std::u16string> List;
  void BeginGroup(const WString& t) override { List.push_back(u"[" + t); }
  void BeginList(const WString& t, std::int32_t) override { List.push_back(u"[" + t); }
  void MemberBool(const WString& n, bool*, bool) override { List.push_back(n); }
  void MemberString(const WString& n, WString*, bool) override { List.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { List.push_back(n); }
  void MemberUInt(const WString& n, std::uint32_t*, bool) override { List.push_back(n); }
  void MemberUShort(const WString& n, std::uint16_t*, bool) override { List.push_back(n); }
  void MemberUInt64(const WString& n, std::uint64_t*, bool) override { List.push_back(n); }
  void MemberFloat(const WString& n, float*, bool) override { List.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString*, std::int32_t, bool) override { List.push_back(n); }
  void MemberVector3(const WString& n, float*, bool) override { List.push_back(n); }
  bool Has(const std::u16string& n) const {
    for (const auto& s : List)
      if (s == n) return true;
    return false;
  }
  // Position of a name, or -1.
  int At(const std::u16string& n) const {
    for (std::size_t i = 0; i < List.size(); ++i)
      if (List[i] == n) return static_cast<int>(i);
    return -1;
  }
};

// Collects the references a record reports.
struct Refs : IReferenceVisitor {
  std::vector<CBase*> Seen;
  void Visit(CBase* o, bool owned) override {
    if (owned) Seen.push_back(o);
  }
};

}  // namespace recordtest
