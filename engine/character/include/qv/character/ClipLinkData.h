// Clip links: a record attached to every clip of a linked group, listing the
// group's objects (as a rule clip-bearing controls), each with the kind of
// channel it animates, so that work on one clip can find its partners. The
// record names its partners without owning them: an entry whose object dies
// reads null, and a link whose object is not in a loaded file is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

// What kind of channel a linked object animates. Values outside the table
// have no name (among them 14 to 21 and 200): the reach kinds start at 201.
enum ELinkClipType : std::int32_t {
  LCT_ANIMATION = 0,
  LCT_LINK = 1,
  LCT_BOOLEAN = 2,
  LCT_PARTICLE = 3,
  LCT_AUDIO = 4,
  LCT_OLD_FACE = 5,
  LCT_PHYSICS = 6,
  LCT_ROPE_CONSTRAINT = 7,
  LCT_VISEME = 8,
  LCT_EXPRESSION = 9,
  LCT_SPRING_STATE = 10,
  LCT_MATERIAL_LIGHT = 11,
  LCT_MATERIAL_TEXTURE_WEIGHT = 12,
  LCT_MATERIAL_UV = 13,
  LCT_AMBIENT_LIGHT = 22,
  LCT_CAMERA_LENS = 23,
  LCT_CAMERA_TRANSFORM = 24,
  LCT_CAMERA_LINK = 25,
  LCT_GI = 26,
  LCT_CUSTOM_MORPH = 27,
  LCT_GORVITA = 100,
  LCT_SHARE_VIDEO = 101,
  LCT_SHARE_VOLUME = 102,
  LCT_REACH_LHAND = 201,
  LCT_REACH_RHAND = 202,
  LCT_REACH_LFOOT = 203,
  LCT_REACH_RFOOT = 204,
  LCT_REACH_HIP = 205,
  LCT_REACH_NECK = 206,
  LCT_REACH_LTOE = 207,
  LCT_REACH_RTOE = 208,
  LCT_REACH_LELBOW = 209,
  LCT_REACH_RELBOW = 210,
  LCT_REACH_LKNEE = 211,
  LCT_REACH_RKNEE = 212,
  LCT_REACH_HEAD = 213,
};

// The names of the link kinds ("LCT_ANIMATION" ...), by value.
const std::map<std::int32_t, WString>& LinkClipTypeNames();

class CClipLinkData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CClipLinkData)

  CClipLinkData() = default;
  CClipLinkData(const CClipLinkData& other) = default;

  // A new empty record into the handle; 0x80000002 when allocation fails.
  static Result Create(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Clone, CopyTo, LoadParts, Resolve, PostLoad, Save, Describe, Memory, HasCustom)

  // Appends the pair: 1 (nothing changes) for a null object or a pair that
  // is already listed; 0x80000002 when a list cannot grow (nothing changes
  // either). Does not mark the record modified.
  Result AddLink(CBase* object, std::int32_t type);
  // Removes every entry of this object with this type, last first: 0 and
  // marked modified when one went, else 1.
  Result RemoveLink(const CBase* object, std::int32_t type);
  // Removes the entry at the index (the rest keep their order) and marks
  // the record modified; 0x80000004 for an index past the end.
  Result RemoveLinkAt(std::size_t index);
  // Removes every entry of the type, last first; 0, also when none matched.
  Result RemoveLinksOfType(std::int32_t type);

  std::size_t GetLinkCount() const { return LinkTypes.size(); }
  // Null for an index past the end or an object that has died.
  CBase* GetLinkedObject(std::size_t index) const {
    return index < LinkedObjects.size() ? LinkedObjects[index].Get() : nullptr;
  }
  std::int32_t GetLinkType(std::size_t index) const { return index < LinkTypes.size() ? LinkTypes[index] : -1; }
  bool HasLink(const CBase* object, std::int32_t type) const;

  // Raises the reach kinds that records before class version 1.2 stored
  // 186 lower (14 to 22 become 200 to 208).
  static std::int32_t ConvertReachLinkType(std::int32_t stored);

 private:
  std::vector<CWatchedPointer<CBase>> LinkedObjects;
  std::vector<std::int32_t> LinkTypes;  // one per linked object
};

void RegisterClipLinkDataClass();

}  // namespace QV
