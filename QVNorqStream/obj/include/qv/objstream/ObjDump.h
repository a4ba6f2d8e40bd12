// A text report of an imported OBJ scene: the node tree, each mesh's vertex,
// triangle, polygon and UV counts, its materials with their texture channels,
// and the files that were not found. The objdump tool prints it.
#pragma once

#include <string>
#include <vector>

#include "qv/objstream/ObjStream.h"

namespace QV {

// UTF-8 text, one line per item, two blanks of indent per tree level.
std::string DescribeObjScene(CNode* root, const std::vector<StreamRecord>& records);

// Loads the file through a stream with the given flag word (as LoadObjScene
// reads it) and describes the result; the first line gives the load result.
std::string DumpObjFile(const WString& path, std::uint32_t flags);

}  // namespace QV
