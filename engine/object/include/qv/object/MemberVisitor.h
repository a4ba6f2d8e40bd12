// Interfaces that objects report their members and references to. The host
// or a tool implements them; the engine only calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qv/foundation/WString.h"

namespace QV {

class CBase;

// One operation per group step and value kind. Every value operation takes
// the member's displayed name, a pointer to the member and a read-only flag
// unless noted. Operations that no class of this library reports have empty
// default bodies so that a visitor implements only what it shows.
class IMemberVisitor {
 public:
  virtual ~IMemberVisitor() = default;
  virtual void EnterGroup() {}
  virtual void LeaveGroup() {}
  virtual void BeginListItem(std::int32_t index) {}
  virtual void BeginList(const WString& title, std::int32_t count) {}
  virtual void BeginGroup(const WString& title) {}
  virtual void MemberBool(const WString& name, bool* value, bool readOnly) {}
  virtual void MemberStringList(const WString& name, std::vector<WString>* value, bool readOnly) {}
  virtual void MemberString(const WString& name, WString* value, bool readOnly) {}
  virtual void MemberByte(const WString& name, std::uint8_t* value, bool readOnly) {}
  virtual void MemberInt(const WString& name, std::int32_t* value, bool readOnly) {}
  virtual void MemberUInt(const WString& name, std::uint32_t* value, bool readOnly) {}
  virtual void MemberUShort(const WString& name, std::uint16_t* value, bool readOnly) {}
  virtual void MemberUInt64Value(const WString& name, std::uint64_t value) {}
  virtual void MemberUInt64(const WString& name, std::uint64_t* value, bool readOnly) {}
  virtual void MemberFloat(const WString& name, float* value, bool readOnly) {}
  virtual void MemberDouble(const WString& name, double* value, bool readOnly) {}
  // A 32-bit value shown by name from a table of value names.
  virtual void MemberEnum(const WString& name, std::int32_t* value, const WString* names, std::int32_t nameCount,
                          bool readOnly) {}
  // Seven floats: rotation (x, y, z, w) then translation, or any float run.
  virtual void MemberQuaternion(const WString& name, float* xyzw, bool readOnly) {}
  virtual void MemberVector3(const WString& name, float* xyz, bool readOnly) {}
  // Flags of a 32-bit word, shown with their names.
  virtual void MemberFlags(const WString& name, std::uint32_t* value, const WString* names, std::int32_t nameCount,
                           bool readOnly) {}
  virtual void MemberObject(const WString& title, CBase* object) {}
  virtual void MemberText(const WString& title, const WString& text) {}
};

// Visits every reference an object holds; `owned` tells whether the object
// holds a count on it.
class IReferenceVisitor {
 public:
  virtual ~IReferenceVisitor() = default;
  virtual void Visit(CBase* object, bool owned) = 0;
};

// Describes each item of a list as one list item, in order.
template <class List>
void DescribeListItems(IMemberVisitor& visitor, List& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    items[i].DescribeMembers(visitor);
  }
}

}  // namespace QV
