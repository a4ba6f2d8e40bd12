// The path object: a curve through control points in the path's own space,
// a natural cubic spline or a chain of cubic Bezier segments, open or
// closed. It keeps a polyline of samples with the normalised arc length of
// each, so that followers can ask for a position, a direction and an up
// rotation at a fraction of the path's length. Optionally the samples are
// projected onto a terrain through the registered terrain query.
//
// A closed path of user points P0..P(m-1) stores m + 4 points:
// P(m-2), P(m-1), P0 .. P(m-1), P0, P1 (the bar records likewise); the first
// user point sits at stored index 2. Per-user-point arrays (CtrlLocal,
// CtrlDir, CtrlUp, the matrices) hold m entries either way.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

// The ground under a Z-up world, registered by the host: replaces *z with
// the height at (x, y) and writes the ground normal.
class ITerrainQuery {
 public:
  virtual ~ITerrainQuery() = default;
  virtual void GetHeightAndNormal(float x, float y, float* z, CVector3<float>* normal) = 0;
};

class CPath : public CSpatial, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CPath)

  enum EPathType : std::int32_t { PT_Linear = 0, PT_Spline = 1, PT_Bezier = 2 };
  // Handle rules of a bar (the numbers of the tangent kinds).
  enum EHandleKind : std::int32_t { HK_Beizier = 0, HK_Linear = 1, HK_Step = 2, HK_Smooth = 10 };
  enum EPointType : std::int32_t { PointStart = 0, PointIntermediate = 1, PointEnd = 2 };
  enum ETangentLineType : std::int32_t { LineBreak = 0, LineUnify = 1, LineNone = 2 };

  struct CBezierBar {
    CVector3<float> LeftOffset{-30.0f, 0.0f, 0.0f};
    bool LeftSelected = false;
    CVector3<float> RightOffset{30.0f, 0.0f, 0.0f};
    bool RightSelected = false;
    std::int32_t LeftTangentType = HK_Beizier;
    std::int32_t RightTangentType = HK_Beizier;
    std::int32_t PointType = PointIntermediate;
    std::int32_t TangentLineType = LineUnify;
  };
  // One axis of the spline at a stored point: the solver's working values
  // and the cubic a + b t + c t^2 + d t^3 of the segment starting there.
  struct CCubicRecord {
    float Gamma = 0.0f;
    float Delta = 0.0f;
    float D = 0.0f;
    float Param[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  CPath();
  CPath(const CPath& other);
  ~CPath() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The terrain query that projecting paths use (one process-wide slot;
  // null unregisters). The library never registers one.
  static void SetTerrainQuery(ITerrainQuery* query);
  static ITerrainQuery* GetTerrainQuery();

  // ---- curve and samples
  // The local position at curve parameter t (stored index + fraction).
  CVector3<float> GetPositionAtParameter(float t) const;
  // Rebuilds the spline, the samples, the projected points, the bound and
  // the control directions; pointIndex -1 when anything may have changed.
  Result RebuildSamples(std::int32_t pointIndex);
  // Lookups by normalised length x in [0, 1] (0x80000005 before a rebuild).
  Result GetPositionAtLength(float x, CVector3<float>& out) const;
  Result GetUpRotationAtLength(float x, CQuaternion<float>& out) const;
  Result GetWorldFrameAtLength(float x, CVector3<float>& position, CVector3<float>& direction,
                               CQuaternion<float>& up) const;

  // ---- shape editing
  // Closes or opens the path (1 when nothing changes, 0x80000003 when
  // closing fewer than three points).
  Result SetClosed(bool close, bool rebuild);
  Result SetBezierBar(std::int32_t userIndex, const CBezierBar& bar, bool rebuild);
  std::vector<CBezierBar> GetUserBezierBars() const;
  Result ApplyTangentKind(std::int32_t kind, std::int32_t userIndex, bool skipUnchanged);
  // Applies a handle rule (Beizier, Linear or Smooth) to the listed user
  // points, or to all of them for an empty list.
  Result SetTangentKinds(std::int32_t kind, const std::vector<std::int32_t>& userIndices, bool skipUnchanged);
  std::size_t GetUserPointCount() const { return CtrlLocal.size(); }
  // Sizes the per-user-point arrays to the stored points (the loader's
  // step; code that builds a path runs it after setting the points).
  Result ResizeControlArrays();

  // ---- follower rotations
  // The full rotation of a follower facing along a world direction, with
  // forward axis code a and up axis code b (0..5 = +X,+Y,+Z,-X,-Y,-Z, 6 not set).
  void ComputeAlignRotation(CQuaternion<float>& out, const CVector3<float>& direction, const CQuaternion<float>& up,
                            std::int32_t a, std::int32_t b, bool applyUp) const;
  // The yaw-only rotation of a follower on the terrain.
  static void ComputeYawAlignRotation(CQuaternion<float>& out, const CVector3<float>& direction,
                                      const CQuaternion<float>& up, std::int32_t a, bool withUp);
  static CQuaternion<float> GetAxisMappingRotation(std::int32_t a, std::int32_t b);
  static CQuaternion<float> RotationBetween(const CVector3<float>& u, const CVector3<float>& v,
                                            const CVector3<float>& fallback);

  // Matrix-array helpers, shared with other owners of matrix lists.
  static Result ClearMatrixArray(std::vector<CMatrix4<float>>& array);
  static Result ResizeMatrixArray(std::vector<CMatrix4<float>>& array, std::size_t n, const CMatrix4<float>& fill);

  // ---- object protocol
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  Result UpdateWorldBound() override;
  Result ComputeBound(CBound& out, bool skipHidden) override;

  // Persistent members.
  std::vector<CVector3<float>> CtrlXYZ;
  std::vector<CQuaternion<float>> CtrlUp;
  std::int32_t PathType = PT_Bezier;
  bool ProjectToTerrain = false;
  float SampleDensity = 10.0f;
  CVector3<float> Color;  // r, g, b
  bool IsClose = false;
  std::vector<CBezierBar> BezierBars;
  // Derived members, rebuilt by RebuildSamples.
  std::vector<CCubicRecord> CubicX, CubicY, CubicZ;
  std::vector<float> Length;
  std::vector<float> SampleRatio;
  std::vector<std::int32_t> CtrlAtLength;
  std::vector<CQuaternion<float>> LineNormal;
  std::vector<CVector3<float>> CtrlDir;
  std::vector<CVector3<float>> LineXYZ;
  std::vector<CVector3<float>> CtrlLocal;
  std::vector<CMatrix4<float>> CtrlWorldMatrix;
  std::vector<CMatrix4<float>> CtrlExtraMatrix;
  bool DataUpdated = false;
  CBound LocalBound;

 private:
  std::int32_t StoredOffset() const { return IsClose ? 2 : 0; }
  void SolveNaturalCubic(int axis, std::int32_t pointIndex);
  template <class Step>
  void RunSamplingPass(const Step& step);
  Result SamplePath();
  void ProjectOntoTerrain(ITerrainQuery& terrain, std::int32_t pointIndex);
  // Brackets x in Length: true on an exact hit at lo (lo == hi).
  bool Bracket(float x, std::size_t& lo, std::size_t& hi, float& f) const;
  void ResetPointTypes();
  void ConvertLegacyUpRotations();
  Result ReadPersistent(CIoStream& stream);
  Result FinishLoad(bool legacy, std::int32_t version);
};

}  // namespace QV
