// The root of every reflective engine class: object id, name, custom-data
// chain, state flags and the virtual protocol the whole engine speaks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"
#include "qv/object/MemberVisitor.h"
#include "qv/object/Rtti.h"

namespace QV {

class CIoStream;
class CLoadContext;
using CMemberLink = CLoadContext;
class CProgress;
class CCustomData;
class CBase;

// Old object to its clone. Holds no references; ordered by address.
using CloneMap = std::map<const CBase*, CBase*>;
// Name test of the find and collect walks: (object's name, wanted name).
using NameCompareFn = bool (*)(const WString& objectName, const WString& wanted);
using ObjectIdSet = std::set<std::uint64_t>;

// Filters of FindObject and CollectObjects.
struct ObjectFilter {
  const WString* Name = nullptr;       // null: any name
  NameCompareFn Compare = nullptr;     // null: exact equality
  const CRtti* Rtti = nullptr;         // null: any class
  bool Derived = false;                // accept classes derived from Rtti
  bool OnlyMarked = false;             // only objects whose Marked is set

  bool Matches(const CBase& object) const;
  ObjectFilter WithoutMarkFilter() const {
    ObjectFilter f = *this;
    f.OnlyMarked = false;
    return f;
  }
};

namespace rtti {
extern const CRtti CBase;
}

class CBase : public CDestoryWatchableObject {
 public:
  static constexpr std::uint32_t kModifiedForUndoRedo = 1u << 0;
  static constexpr std::uint32_t kChangedForClipLoop = 1u << 1;

  CBase();
  CBase(const CBase& other);  // copies the name only
  CBase& operator=(const CBase&) = delete;
  ~CBase() override = 0;

  // The protocol, in slot order after the handle's three.
  virtual Result RemapReferences(const CloneMap& map);
  virtual CBase* FindObject(const ObjectFilter& filter);
  virtual void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter);
  virtual bool MarkByIdSet(const ObjectIdSet& ids);
  virtual void ClearMarks();
  virtual Result RelinkByName(CBase* newRoot);
  virtual const CRtti& GetRtti() const;
  virtual Result AddCustomData(CCustomData* record);
  virtual std::int32_t GetClassVersion() const;
  virtual Result Clone(CPointer<CBase>& out) const;
  virtual Result SyncFrom(const CBase* source);
  virtual Result CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const;
  virtual Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const;
  virtual Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress);
  virtual Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress);
  virtual Result ResolveReferences(CIoStream& stream, CMemberLink& link);
  virtual Result PostLoad(CIoStream& stream);
  virtual Result CollectForSave(CIoStream& stream, void* context);
  virtual Result PrepareSave();
  virtual Result Save(CIoStream& stream, CProgress* progress) const;
  virtual void DescribeMembers(IMemberVisitor& visitor);
  virtual WString GetName() const { return Name; }
  virtual void EnumReferences(IReferenceVisitor& visitor);
  virtual std::uint64_t GetMemorySize() const;
  // Bytes that Save writes, measured by running Save into a counting sink.
  virtual std::uint32_t GetDiskSize() const;
  virtual bool HasCustomData() const { return CustomData != nullptr; }
  virtual bool IsModified() const { return (BaseState & kModifiedForUndoRedo) != 0; }
  virtual void OnModified(bool flag) {}
  virtual void SetModified(bool flag);

  // Non-virtual helpers.
  void SetName(WString name);
  const WString& NameRef() const { return Name; }
  CCustomData* GetCustomData() const { return CustomData; }
  Result RemoveCustomData(CCustomData* record);
  bool ContainsCustomData(const CCustomData* record) const;
  // Replaces the head of the chain (reference adjusted); used by loading and copying.
  void SetCustomDataHead(CCustomData* record);
  std::uint64_t GetNorqID() const { return NorqID; }
  bool IsMarked() const { return Marked; }
  void SetMarked(bool marked) { Marked = marked; }
  bool IsBlockModify() const { return BlockModify; }
  void SetBlockModify(bool block) { BlockModify = block; }
  std::uint32_t GetBaseState() const { return BaseState; }
  void SetBaseStateBits(std::uint32_t bits, bool on) { BaseState = on ? (BaseState | bits) : (BaseState & ~bits); }
  bool IsKindOf(const CRtti& record) const { return GetRtti().IsA(record); }

  // Reads one class level's stored version in a legacy layout and records
  // it with the stream; 0x8000000A when newer than the record.
  static Result ReadClassVersion(const CRtti& record, CIoStream& stream);

 protected:
  // Resolves the next pending reference of the link into a custom-data
  // link; an id the stream does not know is deferred.
  static CBase* TakeReference(CIoStream& stream, CMemberLink& link, CBase* waiting);

 private:
  bool BlockModify = false;
  bool Marked = false;
  WString Name;
  CCustomData* CustomData = nullptr;  // holds one reference
  std::uint64_t NorqID;
  std::uint32_t BaseState = 0;
};

// The object when it is of the given class or derives from it, else null.
inline CBase* IsKindOf(CBase* object, const CRtti& record) {
  return object && object->GetRtti().IsA(record) ? object : nullptr;
}
CBase* DynamicCastToNode(CBase* object);

// Typed cast through the class records; T names its record as T::Rtti().
template <class T>
T* ObjectCast(CBase* object) {
  return object && object->GetRtti().IsA(T::Rtti()) ? static_cast<T*>(object) : nullptr;
}

// The object's Clone into the handle on success; answers the Clone result.
Result CloneInto(const CBase* object, CPointer<CBase>& handle);

// Writes an object reference: the object's id, 0 for none.
Result WriteObjectReference(CIoStream& stream, const CBase* object);

// Name accessor and integer predicate of name-keyed searches.
inline const WString& NameOfObject(const CBase& object) { return object.NameRef(); }
inline bool IntEquals(std::int32_t a, std::int32_t b) { return a == b; }

// Declares the record accessors of a class: T::Rtti(), GetRtti, GetClassVersion.
#define QV_DECLARE_RTTI(record)                                                         \
  static const ::QV::CRtti& Rtti() { return record; }                                   \
  const ::QV::CRtti& GetRtti() const override { return record; }                        \
  std::int32_t GetClassVersion() const override { return record.Version(); }

}  // namespace QV
