// The tree of the vegetation runtime: it keeps a tree's SPT data, computes
// the tree with a seed and a size, and answers its bounding box and its
// branch and frond geometry as triangle strips.
//
// What this runtime makes of a tree:
//
//  - The SPT data is an opaque byte block. Any non-empty block is accepted
//    and kept as it is; SaveTree writes it back unchanged. A tree that was
//    never given data holds the empty block (SaveTree writes 0 bytes). A
//    refused load (no block, or an empty one) leaves the tree without
//    intact data: SaveTree then writes nothing and Compute fails.
//  - Size: the tree's own size is 10 with variance 0; SetTreeSize replaces
//    both. Compute draws u in [-1, 1] from the seed with the classic
//    generator (x = seed; x = x * 214013 + 2531011; r = (x >> 16) & 0x7FFF;
//    u = r / 32767 * 2 - 1) and makes the tree height H = size + variance
//    * u. A height of 0 or below fails.
//  - Geometry of a computed tree of height H (z up, the root at the origin):
//    a trunk, a square prism of half-width w = H / 20 from z = 0 to 0.75 H,
//    and four frond cards, one in each trunk side's plane, each 0.5 H wide
//    (centred on the trunk axis) from z = 0.5 H to H. Corner k of the square
//    (k = 0..3) is (-w, -w), (w, -w), (w, w), (-w, w): side k runs from
//    corner k to corner k + 1 (the -Y, +X, +Y and -X sides).
//      Branches: 8 vertices, bottom corners 0..3 then top corners 4..7;
//      two LOD levels: level 0 is one strip of 10 indices round all four
//      sides (0 4 1 5 2 6 3 7 0 4), level 1 two strips of 6 indices
//      (0 4 1 5 2 6, the -Y and +X sides; 2 6 3 7 0 4, the +Y and -X sides).
//      Fronds: 16 vertices, card k's bottom-left, top-left, bottom-right,
//      top-right (left/right as seen from outside the side); one LOD level
//      of four strips, card k's strip 4k, 4k + 1, 4k + 2, 4k + 3.
//    Every strip alternates its winding: triangle i of a strip has the
//    corners (v[i + 1], v[i], v[i + 2]) for even i and (v[i], v[i + 1],
//    v[i + 2]) for odd i, and so taken every face's normal points outwards.
//  - GetBoundingBox: min (-H/4, -H/4, 0), max (H/4, H/4, H) of the last
//    compute; zeros before the first successful one.
//  - The lighting and wind methods and the options are kept and answered;
//    they do not change the geometry. A transform given to Compute is not
//    supported (Compute fails).
//
// The runtime's static settings (the wind-matrix count and two options) are
// shared by every tree; they are atomic so that loads may run side by side.
// Compute and GetBoundingBox run under the caller's vegetation lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSpeedTreeRT {
 public:
  // One kind of geometry: its LOD levels (each a list of triangle strips of
  // vertex indices) and its vertex positions, three floats per vertex.
  struct SGeometry {
    std::vector<std::vector<std::vector<int>>> Lods;
    std::vector<float> Positions;
  };
  enum EGeometry : unsigned int { GEOMETRY_BRANCHES = 1, GEOMETRY_FRONDS = 2 };

  CSpeedTreeRT() = default;
  CSpeedTreeRT(const CSpeedTreeRT&) = delete;
  CSpeedTreeRT& operator=(const CSpeedTreeRT&) = delete;
  ~CSpeedTreeRT() = default;

  // Takes a copy of the SPT data; false for no block or an empty one.
  bool LoadTree(const unsigned char* data, unsigned int length);
  // A new buffer with the tree's SPT data (released with DeleteBuffer), or
  // null without intact data. `flags` is not used.
  unsigned char* SaveTree(unsigned int& length, int flags) const;
  static void DeleteBuffer(unsigned char* data);
  // A new tree loaded from this tree's SPT data; null without intact data.
  std::unique_ptr<CSpeedTreeRT> Duplicate() const;
  bool HasIntactData() const { return Intact; }

  void SetBranchLightingMethod(int method) { Methods[0] = method; }
  void SetLeafLightingMethod(int method) { Methods[1] = method; }
  void SetFrondLightingMethod(int method) { Methods[2] = method; }
  void SetBranchWindMethod(int method) { Methods[3] = method; }
  void SetLeafWindMethod(int method) { Methods[4] = method; }
  void SetFrondWindMethod(int method) { Methods[5] = method; }
  // Branch, leaf and frond lighting, then branch, leaf and frond wind.
  const int* GetMethods() const { return Methods; }
  void SetTreeSize(float size, float variance);
  float GetTreeSize() const { return Size; }
  float GetTreeSizeVariance() const { return Variance; }
  // Computes the geometry (see above); false leaves the last one.
  bool Compute(const float* transform, unsigned int seed, bool compositeStrips);
  bool IsComputed() const { return Height > 0.0f; }
  float GetHeight() const { return Height; }
  // min x, y, z, then max x, y, z.
  void GetBoundingBox(float box[6]) const;
  // The branch (GEOMETRY_BRANCHES) or frond (GEOMETRY_FRONDS) geometry of
  // the last compute; empty before one.
  void GetGeometry(SGeometry& out, unsigned int which) const;
  // An option of the tree, set after its compute.
  void SetComputedOption(bool on) { ComputedOption = on; }
  bool GetComputedOption() const { return ComputedOption; }

  // ---- static settings of the runtime
  static void SetNumWindMatrices(int count);
  static int GetNumWindMatrices();
  // The option set before SPT data is loaded, and the one set after a
  // compute.
  static void SetLoadOption(bool on);
  static bool GetLoadOption();
  static void SetGeometryOption(bool on);
  static bool GetGeometryOption();

 private:
  std::vector<unsigned char> Data;
  bool Intact = true;
  int Methods[6] = {-1, -1, -1, -1, -1, -1};
  float Size = 10.0f;
  float Variance = 0.0f;
  float Height = 0.0f;  // of the last compute; 0 before one
  bool ComputedOption = false;
};
