// Cameras of an FBX file: a camera object under the node, its fixed
// settings, and its transform and field of view sampled into keys.
#include <cmath>
#include <new>

#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/fbxstream/FbxStream.h"

namespace QV {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A camera is sampled over at most this many frames, like a take.
constexpr std::int64_t kMaxCameraFrames = 216000;

// Walks the control chain in order and returns the first control that casts to T, or null if there
// is none. ImportCameraAnimation uses it to find the two controls that CreateCameraObject
// attached.
template <class T>
T* FirstControlOf(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<T>(c)) return k;
  return nullptr;
}

}  // namespace

Result CFBXStream::CreateCameraObject(CNode& node) {
  CPointer<CCamera> camera(new (std::nothrow) CCamera);
  CPointer<CCameraControl> fov(new (std::nothrow) CCameraControl);
  CPointer<CCameraKeyframeControl> place(new (std::nothrow) CCameraKeyframeControl);
  // The nothrow allocations give null instead of throwing, so one test covers all three before
  // anything is attached.
  if (!camera || !fov || !place) return QV_E_OUT_OF_MEMORY;
  QV_TRY(camera->AddControl(fov.Get()));
  // Both controls get a first key here, so the camera still has a pose and a field of view when no
  // animation is sampled later.
  QV_TRY(fov->SetFovKey(CCameraControl::CFovKey()));
  QV_TRY(place->SetKeyAt(0, CTransform<float>::Identity(), -1, 50.0f));
  QV_TRY(camera->AddControl(place.Get()));
  return node.AttachChild(camera.Get());
}

Result CFBXStream::ImportCamera(FbxHandle& node, FbxHandle& camera, CCamera& object, const CTransform<float>& local) {
  std::int64_t start = 0, end = 0;
  std::int32_t fovMode = 0;
  QV_TRY(ImportCameraSettings(node, camera, object, start, end, fovMode));
  // The filter is an optional function pointer and may be null. It runs before the sampling, which
  // reads the node's curves.
  if (FbxFilterNodeRotationCurve) FbxFilterNodeRotationCurve(&node);
  return ImportCameraAnimation(node, camera, object, start, end, local, fovMode);
}

// The span comes in milliseconds and becomes frames at the stream's sample
// rate (a span of a second at 60 frames per second is 61 samples).
Result CFBXStream::ImportCameraSettings(FbxHandle& node, FbxHandle& camera, CCamera& object, std::int64_t& start,
                                        std::int64_t& end, std::int32_t& fovMode) {
  double unused[3] = {0, 0, 0}, aperture[2] = {0, 0}, nearPlane = 1, farPlane = 1, fourth = 0;
  std::int64_t span[2] = {0, 0};
  std::int32_t fit = 0;
  if (FBXGetCameraConsistentProperty(&node, &camera, unused, aperture, span, &nearPlane, &farPlane, &fourth, &fit,
                                     &fovMode) != 0)
    return QV_E_FAIL;
  // A NaN or infinite value from the file is replaced before it is narrowed to float; the
  // apertures fall back to 36 by 24.
  auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  object.ApertureWidth = static_cast<float>(finite(aperture[0], 36.0));
  object.ApertureHeight = static_cast<float>(finite(aperture[1], 24.0));
  object.Lock = true;
  // The far plane is held to at most 99999 and the near plane to at least 1, so a near plane of
  // 0.1 becomes 1.
  object.FrustumF = static_cast<float>(std::min(finite(farPlane, 99999.0), 99999.0));
  object.FrustumN = static_cast<float>(std::max(finite(nearPlane, 1.0), 1.0));
  object.FitResolutionType = fit;
  // Other fit values leave the axis as it was. The choice matters later, because the focal length
  // conversion asks for the aperture along this axis.
  if (fit == 0 || fit == 1) object.FovAxis = CCamera::FOV_X;
  object.SetModified(true);
  const float rate = SampleRate > 0 ? SampleRate : 60.0f;
  auto frame = [rate](std::int64_t ms) {
    // At 30 frames per second, 500 ms gives 500 * 6 * 30 / 6000 = frame 15. The clamp is done in
    // double, before the cast, so a huge span cannot overflow the integer and a negative time
    // becomes frame 0.
    const double f = std::floor(static_cast<double>(ms) * 6.0 * rate / 6000.0);
    return static_cast<std::int64_t>(std::clamp(f, 0.0, static_cast<double>(kMaxCameraFrames)));
  };
  start = frame(span[0]);
  end = frame(span[1]);
  return QV_OK;
}

// Samples every frame from start to end inclusive into one transform key and one field of view
// key. An error partway returns at once and leaves the keys of the earlier frames in place.
Result CFBXStream::ImportCameraAnimation(FbxHandle& node, FbxHandle& camera, CCamera& object, std::int64_t start,
                                         std::int64_t end, const CTransform<float>& local, std::int32_t fovMode) {
  if (CameraSwitch) return QV_NOTHING;
  CCameraKeyframeControl* place = FirstControlOf<CCameraKeyframeControl>(object);
  CCameraControl* fov = FirstControlOf<CCameraControl>(object);
  if (!place || !fov) return QV_E_BAD_DATA;
  // With a span such as 10 to 20, the identity key that CreateCameraObject set at time 0 would
  // otherwise stay ahead of the first sample.
  if (start != 0 && end != 0) {
    QV_TRY(place->RemoveAllKeys());
    QV_TRY(fov->ClearFovKeys());
  }
  // Must be the same rate, with the same fallback, as in ImportCameraSettings, since start and end
  // are frame numbers counted at it.
  const float rate = SampleRate > 0 ? SampleRate : 60.0f;
  // With a at -90 degrees the rows of turn are (0,0,1), (0,1,0) and (-1,0,0). The product below
  // therefore takes the file's Z row as the new X, keeps Y, and makes the new Z the negated file
  // X, so -Z points along the file's X.
  const double a = -kPi / 2;
  const float turn[3][3] = {{static_cast<float>(std::cos(a)), 0, static_cast<float>(-std::sin(a))},
                            {0, 1, 0},
                            {static_cast<float>(std::sin(a)), 0, static_cast<float>(std::cos(a))}};
  for (std::int64_t f = start; f <= end; ++f) {
    // Time is in ticks of 6000 per second: frame 1 at 30 frames per second is tick 200.
    const QVTime t = static_cast<QVTime>(std::llround(static_cast<double>(f) * 6000.0 / rate));
    FbxHandle time{nullptr, fbx::kTime};
    if (FBXCreate(&time, nullptr, "") != 0 || !time.Object) return QV_E_FAIL;
    double m[16] = {}, value = 0;
    Result r = QV_OK;
    if (FBXSetMilliSeconds(&time, static_cast<double>(t) / 6000.0) != 0 ||
        FBXGetCameraPerFrameProperty(&SceneRecord, &node, &camera, &time, m, &value) != 0)
      r = QV_E_FAIL;
    // The time object is released before the result is tested, so a failed read does not leak it.
    FBXDestroy(&time);
    QV_TRY(r);
    bool finite = std::isfinite(value);
    for (double v : m) finite = finite && std::isfinite(v);
    if (!finite) return QV_E_BAD_DATA;
    // The rotation rows normalised, the translation scaled; the camera looks
    // down its X axis in the file and down -Z here.
    float rotation[3][3];
    for (int row = 0; row < 3; ++row) {
      // Dividing each row by its length strips the scale: (0, 2, 0) becomes (0, 1, 0). A row of
      // zero length stays zero instead of dividing by zero.
      const double len = std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] + m[row * 4 + 2] * m[row * 4 + 2]);
      for (int c = 0; c < 3; ++c) rotation[row][c] = len > 0 ? static_cast<float>(m[row * 4 + c] / len) : 0.0f;
    }
    CMatrix4<float> pose;
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum += turn[row][k] * rotation[k][c];
        pose(row, c) = sum;
      }
    pose.SetTranslation(CVector3<float>(static_cast<float>(m[12]) * CameraScale, static_cast<float>(m[13]) * CameraScale,
                                        static_cast<float>(m[14]) * CameraScale));
    // The camera object hangs under the camera's node, which carries the
    // node's own motion: the pose is made relative to the node's global
    // pose at that time.
    CMatrix4<float> nodeWorld, toNode;
    QV_TRY(EvaluateGlobal(node, static_cast<double>(t) / 6000.0, nodeWorld));
    // A node pose that cannot be inverted, for example one with zero scale, ends the import.
    if (!nodeWorld.Inverse(toNode)) return QV_E_BAD_DATA;
    CTransform<float> key;
    // The translation sits in the last row, so the inverse goes on the right. With no rotation, a
    // camera at x = 12 under a node at x = 10 gets a key at x = 2.
    QV_TRY(CTransform<float>::FromMatrix(key, pose * toNode));
    QV_TRY(place->SetKeyAt(t, key, -1, 50.0f));
    // Kept for any other mode, and for mode 3 when the value is not positive, which also avoids a
    // division by zero.
    float angle = object.FrustumFov;
    if (fovMode >= 0 && fovMode <= 2) {
      // In modes 0 to 2 the value is an angle in degrees; 90 becomes about 1.571 radians.
      angle = static_cast<float>(value * kPi / 180.0);
    } else if (fovMode == 3 && value > 0) {
      // In mode 3 the value acts as a focal length: an aperture of 36 and a value of 18 give 2 *
      // atan(1), about 1.571 radians or 90 degrees.
      angle = static_cast<float>(2.0 * std::atan(object.GetApertureAlongFovAxis() * 0.5 / value));
    }
    QV_TRY(fov->SetFovKey(CCameraControl::CFovKey(t, angle)));
  }
  return QV_OK;
}

}  // namespace QV
