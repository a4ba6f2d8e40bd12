// File-information tags of a character file: raw data records named after
// the tag, whose bytes say what the saved node holds. Each writer hands a
// new record out through the slot, or leaves the slot empty when its tag
// does not apply (answering 1).
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CBase;
class CNode;
class CRawData;

// The node's CustomID, 4 bytes without a version header.
Result WriteDataTypeTag(const CNode* node, CPointer<CRawData>& slot);
// The value, 4 bytes without a version header.
Result WriteFileTypeTag(std::uint32_t fileType, CPointer<CRawData>& slot);
// Version 1.0, then the triangles of the first level of detail of every
// triangle mesh under the node (meshes below a node of CustomID 0x13000000
// left out).
Result WriteTriangleCountTag(CNode* node, CPointer<CRawData>& slot);
// Version 1.0, then one byte: a triangle mesh under the node has a morpher
// control named "CustomMorpher".
Result WriteMorphAnimationTag(CNode* node, CPointer<CRawData>& slot);
// Version 1.1, then the count and CustomIDs of the nodes under the node of
// category 0x0F and then 0x03 (each node once, in order of object id).
Result WriteStandardSeriesPartTag(CNode* node, CPointer<CRawData>& slot);
// Version 1.0, then the largest width and the largest height of the images
// the graph reaches (-1, -1 without images).
Result WriteLargestImageSizeTag(CNode* node, CPointer<CRawData>& slot);

// The triangle count of the tag above.
std::uint32_t CountTriangles(CNode* node);

}  // namespace QV
