// The link side file that the FBX export writes beside an FBX file: the
// engine's material model (colours, shading kind, per-channel texture files
// with strength, offset and tiling, subsurface scattering) of every mesh,
// which the FBX format cannot carry. UTF-8 JSON with a byte-order mark,
// pretty printed with four-space indentation; nothing reads it back.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CNode;

// What the export hands the writer.
struct LinkJsonTables {
  // Image object -> the files the export wrote for it (the first is used).
  std::map<const CBase*, std::vector<WString>> ExportedTextures;
  bool ShaderSelect = true;  // "SupportShaderSelect"
  bool NoPhysics = false;    // leaves the "Physics" entry out
};

// Writes FILE.json beside FILE.fbx (the FBX path with its extension
// replaced), replacing an older one; an existing file is never read. 0, or
// 0x80000000 when the file cannot be written.
Result ParseLinkJson(CNode& root, const WString& fbxPath, const LinkJsonTables& tables);

}  // namespace QV
