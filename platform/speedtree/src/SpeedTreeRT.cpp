/*
 * Keeps a tree's bytes without interpreting them and derives its shape from one number, Height.
 * LoadTree stores the bytes and zeroes Height; SetTreeSize followed by Compute yields a new one,
 * from which the bounding box and geometry are scaled. SaveTree and Duplicate pass on the stored
 * bytes.
 */
#include "qv/speedtree/SpeedTreeRT.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<int> gNumWindMatrices{1};
std::atomic<bool> gLoadOption{false};
std::atomic<bool> gGeometryOption{false};

// The classic generator's first draw from the seed, as u in [-1, 1].
float FirstDraw(unsigned int seed) {
  // Relies on unsigned wrap-around. Seed 1 gives x = 2745024, r = 41 and a result near -0.9975.
  std::uint32_t x = seed;
  x = x * 214013u + 2531011u;
  const std::uint32_t r = (x >> 16) & 0x7FFFu;
  return static_cast<float>(r) / 32767.0f * 2.0f - 1.0f;
}

// Corner k of the square of half-width w.
void Corner(int k, float w, float& x, float& y) {
  static const float kSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // The mask wraps the index, so k + 1 = 4 in the frond loop returns to corner 0.
  x = kSign[k & 3][0] * w;
  y = kSign[k & 3][1] * w;
}

void Push(std::vector<float>& p, float x, float y, float z) {
  p.push_back(x);
  p.push_back(y);
  p.push_back(z);
}

}  // namespace

bool CSpeedTreeRT::LoadTree(const unsigned char* data, unsigned int length) {
  if (data == nullptr || length == 0) {
    Data.clear();
    Intact = false;
    Height = 0.0f;
    return false;
  }
  try {
    Data.assign(data, data + length);
  } catch (const std::bad_alloc&) {
    Data.clear();
    Intact = false;
    Height = 0.0f;
    return false;
  }
  Intact = true;
  Height = 0.0f;
  return true;
}

unsigned char* CSpeedTreeRT::SaveTree(unsigned int& length, int) const {
  length = 0;
  if (!Intact) return nullptr;
  // The spare byte is neither set nor counted in length. Null marks failure, even when length is
  // 0.
  auto* out = new (std::nothrow) unsigned char[Data.size() + 1];
  if (out == nullptr) return nullptr;
  if (!Data.empty()) std::memcpy(out, Data.data(), Data.size());
  length = static_cast<unsigned int>(Data.size());
  return out;
}

void CSpeedTreeRT::DeleteBuffer(unsigned char* data) { delete[] data; }

std::unique_ptr<CSpeedTreeRT> CSpeedTreeRT::Duplicate() const {
  if (!Intact) return nullptr;
  std::unique_ptr<CSpeedTreeRT> copy(new (std::nothrow) CSpeedTreeRT);
  if (!copy) return nullptr;
  unsigned int length = 0;
  unsigned char* bytes = SaveTree(length, 0);
  if (bytes == nullptr) return nullptr;
  // LoadTree refuses a zero length, so empty data skips it. Size and Variance are not carried
  // over.
  const bool ok = length == 0 || copy->LoadTree(bytes, length);
  DeleteBuffer(bytes);
  if (!ok) return nullptr;
  return copy;
}

void CSpeedTreeRT::SetTreeSize(float size, float variance) {
  Size = size;
  Variance = variance;
}

bool CSpeedTreeRT::Compute(const float* transform, unsigned int seed, bool) {
  if (transform != nullptr || !Intact) return false;
  const float height = Size + Variance * FirstDraw(seed);
  // The negated test also refuses NaN, and a refusal keeps the earlier Height. Size 10, Variance 2
  // and seed 1 give about 8.005.
  if (!(height > 0.0f)) return false;
  Height = height;
  return true;
}

void CSpeedTreeRT::GetBoundingBox(float box[6]) const {
  const float c = Height / 4.0f;
  box[0] = -c;
  box[1] = -c;
  box[2] = 0.0f;
  box[3] = c;
  box[4] = c;
  box[5] = Height;
}

void CSpeedTreeRT::GetGeometry(SGeometry& out, unsigned int which) const {
  out.Lods.clear();
  out.Positions.clear();
  if (!IsComputed()) return;
  const float h = Height;
  const float w = h / 20.0f;
  if (which == GEOMETRY_BRANCHES) {
    for (float z : {0.0f, 0.75f * h})
      for (int k = 0; k < 4; ++k) {
        float x = 0, y = 0;
        Corner(k, w, x, y);
        Push(out.Positions, x, y, z);
      }
    // Vertices 0 to 3 are the bottom corners and 4 to 7 the top ones, so each index pair is a
    // vertical edge. The second level splits the four sides into two strips.
    out.Lods = {{{0, 4, 1, 5, 2, 6, 3, 7, 0, 4}}, {{0, 4, 1, 5, 2, 6}, {2, 6, 3, 7, 0, 4}}};
  } else if (which == GEOMETRY_FRONDS) {
    const float c = h / 4.0f;
    std::vector<std::vector<int>> strips;
    for (int k = 0; k < 4; ++k) {
      float ax = 0, ay = 0, bx = 0, by = 0;
      Corner(k, w, ax, ay);
      Corner(k + 1, w, bx, by);
      const float mx = (ax + bx) / 2.0f, my = (ay + by) / 2.0f;
      const float dx = (bx - ax) / (2.0f * w), dy = (by - ay) / (2.0f * w);
      // An upright quad centred on one trunk side. With h = 20, w is 1 and c is 5: k = 0 spans x
      // from -5 to 5 at y = -1, z from 10 to 20.
      Push(out.Positions, mx - c * dx, my - c * dy, 0.5f * h);
      Push(out.Positions, mx - c * dx, my - c * dy, h);
      Push(out.Positions, mx + c * dx, my + c * dy, 0.5f * h);
      Push(out.Positions, mx + c * dx, my + c * dy, h);
      strips.push_back({4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3});
    }
    out.Lods = {strips};
  }
}

void CSpeedTreeRT::SetNumWindMatrices(int count) { gNumWindMatrices.store(count); }
int CSpeedTreeRT::GetNumWindMatrices() { return gNumWindMatrices.load(); }
void CSpeedTreeRT::SetLoadOption(bool on) { gLoadOption.store(on); }
bool CSpeedTreeRT::GetLoadOption() { return gLoadOption.load(); }
void CSpeedTreeRT::SetGeometryOption(bool on) { gGeometryOption.store(on); }
bool CSpeedTreeRT::GetGeometryOption() { return gGeometryOption.load(); }
