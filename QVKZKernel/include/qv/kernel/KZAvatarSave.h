// Saving a character node and everything under it as a kzAvatar file: the
// character's derived data is refreshed, the objects that belong to it are
// prepared, the file-information tags are made, and the content-file writer
// stores the graph as application "Morvik", version 8000000, through a safe
// save (a temporary file in the target folder, renamed over the target).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {

class CBase;
class CKZKernel;
class CNode;
class CProgress;
class CRawData;

// Whether a CustomID is of the character category (0x01000000..0x01FFFFFF).
inline bool IsCharacterCustomId(std::uint32_t id) { return id >= 0x01000000u && id <= 0x01FFFFFFu; }

// 0 when the file is written; 0x80000003 for a null node; 0x80000005 when
// the node is not a character (CustomID outside 0x01000000..0x01FFFFFF) or
// has no character data record; else the first failure of a step or of the
// writer (the target then stays as it was).
Result SaveKZAvatar(CKZKernel& kernel, const WString& path, CNode* node, std::uint64_t flags,
                    CProgress* progress);

// The file-information records of a character node in the order the file
// stores them (the tags that do not apply are left out); the first failure
// of a required tag.
Result MakeKZAvatarFileTags(CNode* node, std::vector<CPointer<CRawData>>& tags);

// The kind of older character the node's bones make (7 for a null node):
// 5 for the standard series, 7 for a node that is not of type 0x010001xx or
// 0x010002xx, 6 without "QV_BoneRoot", then 4, 3, 0, 1 or 2 by the bones
// found under it.
std::int32_t GetLegacyAvatarKind(CNode* node);

}  // namespace QV
