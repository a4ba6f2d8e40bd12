// The work behind the exports. Import, placement, the hand-over to the
// auto-rig module, joint texts and edits and the rigging stages run on the
// engine's model; characterization builds the engine character, and the
// character files and motion offsets go through the kernel's save and load.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "autorig/AutoRig.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/foundation/FileUtil.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"
#include "qv/progress/Progress.h"
#include "qv/sdk/Characterize.h"
#include "qv/sdk/ExportAvatar.h"
#include "ModelImport.h"
#include "qv/sdk/PoseOffsetManager.h"
#include "qv/sdk/RiggingOperations.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

namespace {

// The engine's global frame rate, with which the hand-over updates the model.
constexpr float kWorldFrameRate = 60.0f;

// Lowers the model so that its lowest vertex lies at Z = 0 and remembers how
// far it was. A model without vertices (no meshes, or only empty ones) is
// left as it is: 1.
QV::Result PlaceModelOnGround(SdkGlobalState& state, QV::CNode* root) {
  // Works in three passes: make sure world vertices exist, find the lowest z over all meshes, then
  // shift every mesh by that same amount so that the parts keep their places relative to one
  // another.
  if (root == nullptr) return QV::QV_E_BAD_DATA;
  const std::vector<QV::CTriMesh*> meshes = QV::TriMeshesUnder(root);
  // World vertices that were never made (a model fresh from its reader)
  // come from one world update first.
  bool missing = false;
  // World vertices count as missing when their number differs from the mesh's own vertices, for
  // example 0 against 500. A mesh without geometry data does not ask for the update.
  for (QV::CTriMesh* m : meshes)
    missing |= m->GetMeshData(0) != nullptr && m->WorldXYZ.GetCount() != m->GetMeshData(0)->XYZ.GetCount();
  if (missing) QV_TRY(root->UpdateWorld(0, 0, kWorldFrameRate, true, 0));
  float lowest = std::numeric_limits<float>::max();
  bool any = false;
  for (QV::CTriMesh* m : meshes) {
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
    // Infinite and NaN heights are left out of the search, since a single minus infinity would
    // become the offset for the whole model.
    for (const QV::CVector3<float>& p : m->WorldXYZ)
      if (std::isfinite(p.z)) {
        lowest = std::min(lowest, p.z);
        any = true;
      }
  }
  // Returns before anything is shifted, so modelHeightOffset keeps its earlier value.
  if (!any) return QV::QV_NOTHING;
  for (QV::CTriMesh* m : meshes) {
    // With a lowest z of 2.5, a vertex at 4 goes to 1.5. With a lowest z of -1 the subtraction
    // raises the model by 1.
    for (QV::CVector3<float>& p : m->WorldXYZ) p.z -= lowest;
    // The shifted world vertices are written back only when there is one for every vertex of the
    // mesh's geometry.
    if (m->GetMeshData(0) != nullptr && m->WorldXYZ.GetCount() == m->GetMeshData(0)->XYZ.GetCount())
      QV_TRY(m->ApplyWorldVertexBuffer());
    // A skin bound to the old vertices follows the lowered mesh.
    for (QV::CControl* c = m->GetControl(); c != nullptr; c = c->GetNextControl())
      if (auto* skin = QV::ObjectCast<QV::CBoneSkinControl>(c)) QV_TRY(skin->RefreshFromMesh());
  }
  // The offset is signed and is stored last, so an early return leaves the earlier value in place.
  state.modelHeightOffset = lowest;
  return QV::QV_OK;
}

// Opens the next range of a rigging stage, with its name; null progress
// objects skip the range calls.
QV::Result NextStage(QV::CProgress* progress, bool first, float fraction, const QV::WString& name) {
  // Ranges of a rig follow one another and do not nest: any call but the first closes the range
  // before it. The caller chooses fractions that add up to 1 over the whole rig.
  if (progress == nullptr) return QV::QV_OK;
  if (!first) QV_TRY_STOP(progress->EndRange(true));
  QV_TRY_STOP(progress->BeginRange(fraction));
  progress->SetStepName(name);
  return QV::QV_OK;
}

// Closes the range that the last NextStage call left open. A cancel that came during that last
// stage is still reported here, as QV_CANCELLED.
QV::Result CloseStages(QV::CProgress* progress) {
  if (progress == nullptr) return QV::QV_OK;
  QV_TRY_STOP(progress->EndRange(true));
  return progress->IsCancelled() ? QV::QV_CANCELLED : QV::QV_OK;
}

// The imported model cloned with its references re-pointed into the clone;
// the clone becomes the rigged copy.
QV::Result CloneImportedModel(SdkGlobalState& state) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  QV::CPointer<QV::CBase> clone;
  QV::CloneMap map;
  // The map filled by the clone call is what the remapping below uses to point references at the
  // copied objects. Without that step they would still lead into the imported model.
  QV_TRY(state.importedModel->CloneWithMap(clone, map, nullptr));
  auto* node = QV::ObjectCast<QV::CNode>(clone.Get());
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  // riggedCopy takes the node before the local pointer goes out of scope, which keeps the tree
  // alive after the return. It is set before the remapping, so a failure there has already
  // replaced the previous copy.
  state.riggedCopy = node;
  return QV::CTelra::RemapReferencesInTree(node, map);
}

}  // namespace

QV::Result CPendingRiggingOperations::ImportModel(SdkGlobalState& state, const QV::WString& path,
                                                  QV::CProgress* progress) {
  return ImportModelImpl(state, path, progress);
}

// Leaves the SDK state alone: the scene lives in a local pointer, and the imported model is not
// touched. Reading and writing take half of the progress each.
QV::Result CPendingRiggingOperations::ExportFbxToObj(SdkGlobalState&, const QV::WString& fbxPath,
                                                     const QV::WString& objPath, QV::CProgress* progress) {
  if (!QV::FileExists(fbxPath)) return QV::QV_E_FILE_NOT_FOUND;
  QV::FbxLoadSettings settings;
  settings.Path = fbxPath;
  QV::CPointer<QV::CNode> loaded;
  if (progress) QV_TRY_STOP(progress->BeginRange(0.5f));
  QV_TRY_STOP(QV::LoadFbxScene(loaded, settings, false, progress));
  if (!loaded) return QV::QV_E_BAD_DATA;
  if (progress) {
    QV_TRY_STOP(progress->EndRange(true));
    QV_TRY_STOP(progress->BeginRange(0.5f));
  }
  QV_TRY_STOP(QV::ExportLoadedSceneToObj(loaded.Get(), fbxPath, objPath));
  if (progress) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
}

QV::Result CPendingRiggingOperations::MoveAndRotateModel(SdkGlobalState& state, double tx, double ty, double tz,
                                                         double qx, double qy, double qz, double qw, bool yUp,
                                                         QV::CProgress* progress) {
  return MoveAndRotateModelImpl(state, tx, ty, tz, qx, qy, qz, qw, yUp, progress);
}

// The steps depend on their order: the model is grounded and its world data refreshed before the
// module sees it, and old rig data is cleared before the new model is set. The module gets the
// mesh list for finding joints first, then the whole tree for skinning. Progress is split 0.1,
// 0.45 and 0.45.
QV::Result CPendingRiggingOperations::HandOverModel(SdkGlobalState& state, QV::CProgress* progress) {
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  AutoRig::CAutoRig& module = state.Module();
  QV::CNode* root = state.importedModel.Get();
  if (progress) QV_TRY_STOP(progress->BeginRange(0.1f));
  QV_TRY(PlaceModelOnGround(state, root));
  // Grounding changed the vertices, so world data is brought up to date again. The loop below then
  // remakes world vertices for the meshes that still report them as outdated.
  QV_TRY(root->UpdateWorld(0, 0, kWorldFrameRate, true, 0));
  const std::vector<QV::CTriMesh*> meshes = QV::TriMeshesUnder(root);
  for (QV::CTriMesh* m : meshes)
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
  // The result counts here, unlike in the import: if the old data cannot be cleared, the hand-over
  // ends before a new model is set.
  QV_TRY(module.ClearRigData());
  if (progress) {
    QV_TRY_STOP(progress->EndRange(true));
    QV_TRY_STOP(progress->BeginRange(0.45f));
  }
  QV::CArrayList<QV::CTriMesh*> list;
  for (QV::CTriMesh* m : meshes) QV_TRY(list.Add(m));
  QV_TRY(module.SetModelForEvaluateJoint(list, AutoRig::AT_Engine));
  if (progress) {
    QV_TRY_STOP(progress->EndRange(true));
    QV_TRY_STOP(progress->BeginRange(0.45f));
  }
  QV_TRY(module.SetModelForSkin(root, AutoRig::AT_Engine));
  if (progress) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
}

// ---------------------------------------------------------------- joint texts and edits

namespace {

// Host Y-up axes against the engine's Z-up axes: host (x, y, z) is engine
// (x, -z, y); rotations change by A M A^-1 going in and B M B^-1 going out.
QV::CMatrix3<float> AxisMatrix(bool toEngine) {
  // Towards the engine the rows are (1,0,0), (0,0,-1), (0,1,0), which takes the column (x, y, z)
  // to (x, -z, y). The other direction is the transpose and takes (x, y, z) to (x, z, -y), so the
  // two undo each other.
  QV::CMatrix3<float> m = QV::CMatrix3<float>::Identity();
  const float s = toEngine ? -1.0f : 1.0f;  // sin of the angle; cos is 0
  m(1, 1) = 0.0f;
  m(1, 2) = s;
  m(2, 1) = -s;
  m(2, 2) = 0.0f;
  return m;
}

// Keeps the angle and changes the axis: a host turn about Y becomes the same turn about the
// engine's Z. The axis matrix is a pure rotation and has an inverse, which is why the result of
// Inverse is not checked.
QV::CMatrix3<float> ChangeAxes(const QV::CMatrix3<float>& m, bool toEngine) {
  const QV::CMatrix3<float> a = AxisMatrix(toEngine);
  QV::CMatrix3<float> inverse;
  a.Inverse(inverse);
  return a * m * inverse;
}

// Goes through a matrix, which is the same for q and -q. The sign that comes back may therefore
// differ from the one passed in, though the rotation is the same.
QV::CQuaternion<float> ConvertQuaternion(const QV::CQuaternion<float>& q, bool toEngine) {
  QV::CMatrix3<float> m;
  q.ToMatrix3(m);
  return QV::CQuaternion<float>::MakeFromMatrix3(ChangeAxes(m, toEngine));
}

// Replaces only NaN; an infinity passes through unchanged.
float Finite(float v) { return std::isnan(v) ? 0.0f : v; }

// Whether a number from the host is finite and within the float range that
// joints and models are kept in.
bool IsFiniteFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// A rotation from the host: four finite numbers of a length that can be
// normalised (the zero quaternion turns nothing into anything).
bool IsUsableQuaternion(double x, double y, double z, double w) {
  if (!IsFiniteFloat(x) || !IsFiniteFloat(y) || !IsFiniteFloat(z) || !IsFiniteFloat(w)) return false;
  // Computed in double, where the square of the largest float, about 1.2e77, still fits; in float
  // it would overflow to infinity.
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  return std::isfinite(length) && length > 1e-6;
}

// Prints six decimals, so 0.5 gives "0.500000". The callers pass floats, whose longest text is 47
// characters with sign, point and decimals, so the buffer holds it with its terminator.
QV::WString Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", v);
  return QV::WString(buffer, buffer + std::strlen(buffer));
}

// Asks the module first and then searches the skeleton by name, so nodes that the module does not
// list as joints can be read too. The setters ask only the module and refuse such nodes.
QV::CNode* LookUpJoint(SdkGlobalState& state, const QV::WString& name) {
  AutoRig::CAutoRig& module = state.Module();
  if (QV::CNode* n = module.GetJointNode(name)) return n;
  QV::CNode* root = module.GetSkeletonRoot();
  if (root == nullptr) return nullptr;
  return QV::ObjectCast<QV::CNode>(root->FindChild(&name, &QV::CNode::Rtti(), false, false));
}

// On an unknown joint the outputs stay as the caller set them, so callers must give them a
// starting value.
QV::Result GetJointPosition(SdkGlobalState& state, const QV::WString& name, float& x, float& y, float& z, bool yUp) {
  QV::CNode* n = LookUpJoint(state, name);
  if (n == nullptr) return QV::QV_E_BAD_DATA;
  const QV::CVector3<float> p = n->WorldMatrix.GetTranslation();
  x = p.x;
  // Undoes the conversion made in SetJointPosition: the engine's (1, -3, 2) is returned as the
  // host's (1, 2, 3).
  y = yUp ? p.z : p.y;
  z = yUp ? -p.y : p.z;
  x = Finite(x), y = Finite(y), z = Finite(z);
  return QV::QV_OK;
}

// Like the position, q is left unchanged for an unknown joint; the callers start it as the
// identity (0, 0, 0, 1) and print that.
QV::Result GetJointRotation(SdkGlobalState& state, const QV::WString& name, QV::CQuaternion<float>& q, bool yUp) {
  QV::CNode* n = LookUpJoint(state, name);
  if (n == nullptr) return QV::QV_E_BAD_DATA;
  const QV::CMatrix3<float> m = yUp ? ChangeAxes(n->WorldRotate, false) : n->WorldRotate;
  q = QV::CQuaternion<float>::MakeFromMatrix3(m);
  q = QV::CQuaternion<float>(Finite(q.x), Finite(q.y), Finite(q.z), Finite(q.w));
  return QV::QV_OK;
}

QV::WString PositionLine(SdkGlobalState& state, const QV::WString& name, bool yUp) {
  float x = 0, y = 0, z = 0;
  GetJointPosition(state, name, x, y, z, yUp);  // an unknown joint prints zeros
  return u"    \"Position\": [ " + Number(x) + u", " + Number(y) + u", " + Number(z) + u" ],\n";
}

QV::WString RotationLine(const QV::CQuaternion<float>& q) {
  return u"    \"Rotation\": [ " + Number(q.x) + u", " + Number(q.y) + u", " + Number(q.z) + u", " + Number(q.w) +
         u" ],\n";
}

QV::WString MaskLine(SdkGlobalState& state, const QV::WString& name) {
  return state.Module().IsJointMasked(name) ? u"    \"Mask\": \"true\",\n" : u"    \"Mask\": \"false\",\n";
}

// Writes one object per joint, keyed by joint name, with the body joints first. Only the body list
// comes from the caller; the finger joints are asked from the module, so both public texts share
// the same finger part.
QV::WString JointsText(SdkGlobalState& state, const QV::CArrayList<QV::WString>& body, bool yUp) {
  AutoRig::CAutoRig& module = state.Module();
  QV::WString text = u"{\n";
  for (std::size_t i = 0; i < body.GetCount(); ++i) {
    const QV::WString& name = body[i];
    text += u"\"" + name + u"\":{\n" + PositionLine(state, name, yUp) + MaskLine(state, name) +
            u"    \"Type\": \"Body\"\n},\n";
  }
  QV::CArrayList<QV::WString> fingers;
  module.GetFingerJointList(fingers);
  for (std::size_t i = 0; i < fingers.GetCount(); ++i) {
    const QV::WString& name = fingers[i];
    text += u"\"" + name + u"\":{\n" + PositionLine(state, name, yUp);
    // In this text only the two thumb joints carry a rotation, chosen by name. GetJointInfo asks
    // the module whether a joint can be rotated instead.
    if (name == u"HX_Base_L_Thumb3" || name == u"HX_Base_R_Thumb3") {
      QV::CQuaternion<float> q(0, 0, 0, 1);
      GetJointRotation(state, name, q, yUp);
      text += RotationLine(q);
    }
    text += MaskLine(state, name) + u"    \"Type\": \"Finger\"\n}";
    // The last entry is recognised by its name and not by its index, so the names in the finger
    // list must be unique for the commas to come out right.
    text += name == fingers[fingers.GetCount() - 1] ? u"\n" : u",\n";
  }
  return text + u"}\n";
}

// Keys the joint's new world matrix on its keyframe control (as its local
// transform under its parent) and brings the node up to date.
QV::Result KeyJoint(QV::CNode* node, const QV::CMatrix4<float>& world) {
  QV::CKeyframeControl* key = nullptr;
  // The first keyframe control in the list is taken. A node without one is refused, because the
  // new placement would have nowhere to be stored.
  for (QV::CControl* c = node->GetControl(); c != nullptr && key == nullptr; c = c->GetNextControl())
    key = QV::ObjectCast<QV::CKeyframeControl>(c);
  if (key == nullptr) return QV::QV_E_BAD_DATA;
  QV::CTransform<float> local;
  // Keys hold a transform relative to the parent, so the world matrix has to be converted before
  // it is stored. Key and update both use time 0; without the update the node would not yet show
  // the new key.
  QV::WorldMatrixToLocalTransform(world, *node, local);
  QV_TRY(key->AddRtsKeyAt(0, local));
  QV_TRY(node->UpdateRts(0));
  return QV::QV_OK;
}

}  // namespace

QV::Result CPendingRiggingOperations::SetJointPosition(SdkGlobalState& state, const QV::WString& name, double x,
                                                       double y, double z, bool yUp) {
  // The name is looked up before the numbers are checked, so an unknown joint gives QV_E_BAD_DATA
  // even when a coordinate is NaN.
  QV::CNode* node = state.Module().GetJointNode(name);
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  if (!IsFiniteFloat(x) || !IsFiniteFloat(y) || !IsFiniteFloat(z)) return QV::QV_E_INVALID_ARG;
  QV::CMatrix4<float> world = node->WorldMatrix;
  const float fx = float(x), fy = float(y), fz = float(z);
  // Only the translation is replaced, so the joint keeps its rotation. With yUp the host's (1, 2,
  // 3) is stored as (1, -3, 2).
  world.SetTranslation(yUp ? QV::CVector3<float>(fx, -fz, fy) : QV::CVector3<float>(fx, fy, fz));
  QV_TRY(KeyJoint(node, world));
  // The node is keyed first, as the module is then told to apply the changed joints: the body
  // joints, followed by the finger joints.
  QV_TRY(state.Module().ApplyBodyJoint(true, true));
  QV_TRY(state.Module().ApplyFingerJoint(true));
  return QV::QV_OK;
}

QV::Result CPendingRiggingOperations::SetJointRotation(SdkGlobalState& state, const QV::WString& name, double x,
                                                       double y, double z, double w, bool yUp) {
  QV::CNode* node = state.Module().GetJointNode(name);
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  if (!IsUsableQuaternion(x, y, z, w)) return QV::QV_E_INVALID_ARG;
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  // Brings the quaternion to length 1 before it becomes a matrix: (0, 0, 0, 2) turns into (0, 0,
  // 0, 1). The length cannot be 0 here, because IsUsableQuaternion has refused anything up to
  // 1e-6.
  const QV::CQuaternion<float> q{float(x / length), float(y / length), float(z / length), float(w / length)};
  QV::CMatrix3<float> r;
  q.ToMatrix3(r);
  if (yUp) r = ChangeAxes(r, true);
  QV::CMatrix4<float> world = node->WorldMatrix;
  // Only the upper 3x3 block is overwritten, so the joint stays where it is while it turns.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) world(i, j) = r(i, j);
  QV_TRY(KeyJoint(node, world));
  // Only the finger joints are applied after a rotation, whereas a new position applies body and
  // finger joints.
  QV_TRY(state.Module().ApplyFingerJoint(true));
  return QV::QV_OK;
}

QV::WString CPendingRiggingOperations::GetAllJointsInfo(SdkGlobalState& state, bool yUp) {
  QV::CArrayList<QV::WString> body;
  state.Module().GetBodyJointList(body);
  return JointsText(state, body, yUp);
}

// Differs from GetAllJointsInfo only in where the body names come from, here the module's standard
// default list. Positions and masks are still read from the current joints, and a name without a
// node prints zeros.
QV::WString CPendingRiggingOperations::GetSavedJointsInfo(SdkGlobalState& state, bool yUp) {
  QV::CArrayList<QV::WString> body;
  state.Module().GetDefaultBodyJointList(AutoRig::DJT_Standard, body);
  return JointsText(state, body, yUp);
}

// Returns a bare object without the joint's name as key, and an empty string for a joint that the
// module does not know. The rotation line appears only for joints that the module calls rotatable.
QV::WString CPendingRiggingOperations::GetJointInfo(SdkGlobalState& state, const QV::WString& name, bool yUp) {
  AutoRig::CAutoRig& module = state.Module();
  if (module.GetJointNode(name) == nullptr) return QV::WString();
  QV::WString text = u"{\n" + PositionLine(state, name, yUp);
  if (module.IsJointRotatable(name)) {
    QV::CQuaternion<float> q(0, 0, 0, 1);
    GetJointRotation(state, name, q, yUp);
    text += RotationLine(q);
  }
  text += MaskLine(state, name);
  text += module.IsFingerJoint(name) ? u"    \"Type\": \"Finger\"\n}" : u"    \"Type\": \"Body\"\n}";
  return text;
}

// Pure conversion that needs no SDK state. The answer is an object holding a single "Rotation"
// line, turned from the host's axes to the engine's.
QV::WString CPendingRiggingOperations::ConvertRotationPallomerToAutoRig(double x, double y, double z, double w) {
  if (!IsUsableQuaternion(x, y, z, w)) return QV::WString();  // refused: an empty text
  const QV::CQuaternion<float> q =
      ConvertQuaternion(QV::CQuaternion<float>(float(x), float(y), float(z), float(w)), true);
  return u"{\n" + RotationLine(q) + u"}\n";
}

// The same conversion in the other direction, from the engine's Z-up axes to the host's Y-up axes.
QV::WString CPendingRiggingOperations::ConvertRotationAutoRigToPallomer(double x, double y, double z, double w) {
  if (!IsUsableQuaternion(x, y, z, w)) return QV::WString();  // refused: an empty text
  const QV::CQuaternion<float> q =
      ConvertQuaternion(QV::CQuaternion<float>(float(x), float(y), float(z), float(w)), false);
  return u"{\n" + RotationLine(q) + u"}\n";
}

namespace {

// The last two stages of every rig: the skeleton and weights go onto the
// tree, which is then turned to its T-pose rotations.
QV::Result ApplyRigToTree(AutoRig::CAutoRig& module, QV::CNode* tree, QV::CProgress* progress) {
  // Expects the caller to have opened a stage already, since this call closes it. The two stages
  // here take 0.25 and 0.05, which leaves 0.7 for the stages before them.
  QV_TRY_STOP(NextStage(progress, false, 0.25f, u"Apply SkinWeight"));
  QV_TRY_STOP(module.ApplySkeletonAndSkinWeight(tree, progress));
  QV_TRY_STOP(NextStage(progress, false, 0.05f, u"Convert to T Pose"));
  QV_TRY_STOP(module.ConvertToTPoseRotation(tree));
  // Closes the "Convert to T Pose" range; without it the last range would stay open and a late
  // cancel would go unreported.
  return CloseStages(progress);
}

}  // namespace

QV::Result CPendingRiggingOperations::AutoRigBody(SdkGlobalState& state, QV::CProgress* progress) {
  AutoRig::CAutoRig& module = state.Module();
  QV_TRY_STOP(NextStage(progress, true, 0.7f, u"Rig Body"));
  QV_TRY_STOP(module.RigBodySkin(progress));
  // The copy is made only after the body rig has succeeded, so a failed or cancelled rig leaves
  // the previous riggedCopy in place. This is also where the absence of an imported model is
  // noticed.
  QV_TRY_STOP(CloneImportedModel(state));
  QV::CNode* copy = state.riggedCopy.Get();
  return ApplyRigToTree(module, copy, progress);
}

QV::Result CPendingRiggingOperations::AutoRigFinger(SdkGlobalState& state, QV::CProgress* progress) {
  // Without a model there is no tree to rig: refused before the module runs.
  if (!state.importedModel) return QV::QV_E_BAD_DATA;
  AutoRig::CAutoRig& module = state.Module();
  // The finger rig is applied to the imported model itself; no clone is made and riggedCopy is not
  // changed.
  QV::CNode* root = state.importedModel.Get();
  QV_TRY_STOP(NextStage(progress, true, 0.7f, u"Rig Finger"));
  QV_TRY_STOP(module.RigFingerSkin(progress));
  return ApplyRigToTree(module, root, progress);
}

// Runs body and finger rigs in one go and clones the model once, after both. The shares 0.25 and
// 0.45 add up to the 0.7 that ApplyRigToTree expects to be used already.
QV::Result CPendingRiggingOperations::AutoRigAll(SdkGlobalState& state, QV::CProgress* progress) {
  AutoRig::CAutoRig& module = state.Module();
  QV_TRY_STOP(NextStage(progress, true, 0.25f, u"Rig Body"));
  QV_TRY_STOP(module.RigBodySkin(progress));
  QV_TRY_STOP(NextStage(progress, false, 0.45f, u"Rig Finger"));
  QV_TRY_STOP(module.RigFingerSkin(progress));
  QV_TRY_STOP(CloneImportedModel(state));
  QV::CNode* copy = state.riggedCopy.Get();
  // The rig goes onto the clone, so the imported tree is not the one that gets the skeleton, the
  // weights and the T-pose.
  return ApplyRigToTree(module, copy, progress);
}

QV::Result CPendingRiggingOperations::Characterize(SdkGlobalState& state, QV::CProgress* progress) {
  return CharacterizeImpl(state, progress);
}

QV::Result CPendingRiggingOperations::ExportKZAvatar(SdkGlobalState& state, const QV::WString& path) {
  return ExportKZAvatarImpl(state, path);
}

QV::Result CPendingRiggingOperations::ReadMotionOffsetSource(SdkGlobalState& state, const QV::WString& path,
                                                             QV::CProgress* progress) {
  return ReadPoseOffsetSourceKZAvatar(state, path, progress);
}

QV::Result CPendingRiggingOperations::SetMotionOffset(SdkGlobalState& state, const QV::WString& name, double x,
                                                      double y, double z, bool yUp) {
  return SetPoseOffset(state, name, x, y, z, yUp);
}

QV::Result CPendingRiggingOperations::ExportMotionOffsetResult(SdkGlobalState& state, const QV::WString& path,
                                                               QV::CProgress* progress) {
  return ExportMotionOffsetResultImpl(state, path, progress);
}

}  // namespace QVSdk
