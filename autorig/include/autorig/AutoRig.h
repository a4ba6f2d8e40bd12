// The auto-rig module: places body and finger joints on a model, computes skin
// weights and turns a rigged model to the T pose. The library holds one
// instance for its whole life and drives it in this order: ClearRigData on
// import; ClearRigData, SetModelForEvaluateJoint, SetModelForSkin,
// CreateSkeleton, CreateDefaultJoint on hand-over; joint evaluation, edits and
// queries; RigBodySkin or RigFingerSkin, ApplySkeletonAndSkinWeight and
// ConvertToTPoseRotation to rig.
//
// Every operation is virtual so that the library's tests can stand a
// recording module in its place.
#pragma once

#include <memory>
#include <string>

#include "qv/foundation/ArrayList.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

// The scene graph's node and mesh classes; the module works on the engine's
// own objects.
namespace QV {
class CNode;
class CTriMesh;
class CProgress;
}  // namespace QV

namespace AutoRig {

// Axes of the model handed over: the engine's own (Z up).
enum EAxisType : int { AT_Default = 0, AT_Engine = 1 };

enum ESkeletonType : int { ST_Default = 0, ST_Standard = 1 };

enum EDefaultJointType : int { DJT_Default = 0, DJT_Standard = 1 };

enum EHandType : int { HT_Left = 0, HT_Right = 1 };

// Fingers per hand: type t stands for t + 1 fingers.
enum EFingerType : int { FT_One = 0, FT_Two = 1, FT_Three = 2, FT_Four = 3, FT_Five = 4 };

class CAutoRig {
 public:
  CAutoRig();
  virtual ~CAutoRig();

  CAutoRig(const CAutoRig&) = delete;
  CAutoRig& operator=(const CAutoRig&) = delete;

  // Folders: the data folder, then the executable folder, the data folder and
  // the temp folder each ending in "/".
  virtual QV::Result SetDataPath(const QV::WString& dataFolder);
  virtual QV::Result SetMeshAlignmentFolder(const QV::WString& executableFolder, const QV::WString& dataFolder,
                                            const QV::WString& tempFolder);

  // Forgets meshes, root, skeleton, joints and weights.
  virtual QV::Result ClearRigData();

  // The model: its distinct meshes (borrowed, world vertices current, Z up,
  // lowest vertex at Z = 0) and the root that skinning later refers to.
  virtual QV::Result SetModelForEvaluateJoint(const QV::CArrayList<QV::CTriMesh*>& meshes, EAxisType axis);
  virtual QV::Result SetModelForSkin(QV::CNode* root, EAxisType axis);

  virtual QV::Result CreateSkeleton(ESkeletonType type);
  virtual QV::Result CreateDefaultJoint(EDefaultJointType type);

  // Long operations report through the progress object and answer 2 as soon
  // as a progress call answers 2.
  virtual QV::Result EvaluateBodyJoint(QV::CProgress* progress);
  virtual QV::Result EvaluateFingerJoint(QV::CProgress* progress);
  virtual QV::Result EvaluateOneHandFingerJoint(EHandType hand, QV::CProgress* progress);
  virtual QV::Result RigBodySkin(QV::CProgress* progress);
  virtual QV::Result RigFingerSkin(QV::CProgress* progress);

  // The joints as they stand (placement, orientations, removals, body
  // measures, whether the weights still fit them), for a caller to put back
  // when a later step fails or is cancelled; null without a skeleton.
  struct JointState;
  virtual std::shared_ptr<const JointState> SaveJointState();
  virtual QV::Result RestoreJointState(const std::shared_ptr<const JointState>& saved);

  // Take the joint nodes' current transforms as the truth and re-derive the
  // dependent joints.
  virtual QV::Result ApplyBodyJoint(bool applyPosition, bool applyRotation);
  virtual QV::Result ApplyFingerJoint(bool applyRotation);
  virtual QV::Result RemoveRemainJoint();

  // Inserts the skeleton and the skin weights into the tree under root.
  virtual QV::Result ApplySkeletonAndSkinWeight(QV::CNode* root, QV::CProgress* progress);
  virtual QV::Result ConvertToTPoseRotation(QV::CNode* root);

  virtual QV::Result GetBodyJointList(QV::CArrayList<QV::WString>& names);
  virtual QV::Result GetFingerJointList(QV::CArrayList<QV::WString>& names);
  virtual QV::Result GetDefaultBodyJointList(EDefaultJointType type, QV::CArrayList<QV::WString>& names);

  // Borrowed nodes, or null.
  virtual QV::CNode* GetJointNode(const QV::WString& name);
  virtual QV::CNode* GetSkeletonRoot();

  virtual bool IsJointMasked(const QV::WString& name);
  virtual bool CanSetJointMask(const QV::WString& name);
  virtual bool IsFingerJoint(const QV::WString& name);
  virtual bool IsJointRotatable(const QV::WString& name);
  virtual QV::Result SetJointMask(const QV::WString& name, bool mask);

  virtual void SetFingerType(EFingerType type);
  virtual EFingerType GetFingerType();

  // Why the last joint evaluation failed (UTF-8): the step, what was not
  // found and a hint. Empty after an evaluation that succeeded.
  virtual std::string GetLastFailureReason();
  // What the last body evaluation that succeeded noted about the model
  // (UTF-8), such as a facing taken because nothing showed the front. Empty
  // when there was nothing to say.
  virtual std::string GetLastEvaluationNote();

 private:
  struct State;
  std::unique_ptr<State> m_state;
  QV::WString m_dataPath;
  QV::WString m_executableFolder;
  QV::WString m_alignmentDataFolder;
  QV::WString m_alignmentTempFolder;
  EFingerType m_fingerType = FT_Five;
};

}  // namespace AutoRig
