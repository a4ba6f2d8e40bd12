// The module's surface over the rigging core. The meshes handed over are
// copied into the core's plain model; the skeleton lives both as the core's
// joint list (the positions the core works on) and as engine nodes (what the
// library shows, edits and copies into rigged models). Every operation that
// fails or is cancelled leaves the previous state as it was.
#include "autorig/AutoRig.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "autorig/core/Fingers.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/TPose.h"
#include "autorig/core/Weights.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/progress/Progress.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"

namespace AutoRig {

namespace core = autorig::core;

namespace {

std::string Narrow(const QV::WString& s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

QV::WString Widen(std::string_view s) { return QV::WString(s.begin(), s.end()); }

QV::Result FromStatus(core::Status s) {
  switch (s) {
    case core::Status::Ok: return QV::QV_OK;
    case core::Status::Cancelled: return QV::QV_CANCELLED;
    case core::Status::InvalidInput: return QV::QV_E_BAD_DATA;
    case core::Status::NotHumanoid: return QV::QV_E_FAIL;
  }
  return QV::QV_E_FAIL;
}

bool Cancelled(QV::CProgress* p) { return p != nullptr && p->IsCancelled(); }

// Core progress into the engine's progress object: the core's work is cut
// into tenths, each a range of its own, so the host hears of it and can stop
// it at each tenth; a cancelled progress object stops the core.
class ProgressBridge final : public core::Progress {
 public:
  explicit ProgressBridge(QV::CProgress* p) : m_progress(p) {}
  ~ProgressBridge() override { Close(); }

  QV::Result Open() {
    if (m_progress == nullptr) return QV::QV_OK;
    const QV::Result r = m_progress->BeginRange(0.1f);
    if (QV::StopsCaller(r)) return r;
    m_open = true;
    return QV::QV_OK;
  }
  // Closes the open tenth; 2 when the host asked to stop.
  QV::Result Close() {
    if (!m_open) return Cancelled(m_progress) ? QV::QV_CANCELLED : QV::QV_OK;
    m_open = false;
    const QV::Result r = m_progress->EndRange(true);
    if (QV::StopsCaller(r)) return r;
    return Cancelled(m_progress) ? QV::QV_CANCELLED : QV::QV_OK;
  }
  bool Report(float fraction) override {
    if (m_progress == nullptr) return true;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) return false;
    const int tenth = std::clamp(static_cast<int>(fraction * 10.0f), 0, 9);
    while (m_tenth < tenth) {
      if (Close() != QV::QV_OK || Open() != QV::QV_OK) {
        m_stopped = true;
        return false;
      }
      ++m_tenth;
    }
    return true;
  }
  // Closes the remaining tenths once the core is done.
  QV::Result Finish() {
    if (m_progress == nullptr) return QV::QV_OK;
    while (m_tenth < 9) {
      QV_TRY_STOP(Close());
      QV_TRY_STOP(Open());
      ++m_tenth;
    }
    return Close();
  }

 private:
  QV::CProgress* m_progress;
  std::mutex m_lock;
  bool m_open = false;
  bool m_stopped = false;
  int m_tenth = 0;
};

// Runs one long stage of the core: a short preparing range, the core's work
// in tenths, and a closing range; any range that answers 2, or a host that
// asked to stop, answers 2.
template <class F>
QV::Result RunStage(QV::CProgress* progress, F&& work) {
  auto step = [&](float fraction) -> QV::Result {
    QV_TRY_STOP(QV::BeginProgressRange(progress, fraction));
    QV_TRY_STOP(QV::EndProgressRange(progress, true));
    return Cancelled(progress) ? QV::QV_CANCELLED : QV::QV_OK;
  };
  QV_TRY_STOP(step(0.05f));
  QV_TRY_STOP(QV::BeginProgressRange(progress, 0.9f));
  QV::Result r = QV::QV_OK;
  {
    ProgressBridge bridge(progress);
    r = bridge.Open();
    if (r == QV::QV_OK) {
      const core::Status st = work(&bridge);
      r = st == core::Status::Ok ? bridge.Finish() : FromStatus(st);
      if (r != QV::QV_OK && Cancelled(progress)) r = QV::QV_CANCELLED;
    }
  }
  if (r != QV::QV_OK) return r;
  QV_TRY_STOP(QV::EndProgressRange(progress, true));
  if (Cancelled(progress)) return QV::QV_CANCELLED;
  QV_TRY_STOP(step(0.05f));
  return QV::QV_OK;
}

// Runs `work` inside one range of `fraction`; a range call that answers 2,
// or a host that asked to stop at its close, answers 2.
template <class F>
QV::Result InRange(QV::CProgress* progress, float fraction, F&& work) {
  QV_TRY_STOP(QV::BeginProgressRange(progress, fraction));
  const QV::Result r = work();
  if (QV::StopsCaller(r)) return r;
  QV_TRY_STOP(QV::EndProgressRange(progress, true));
  if (Cancelled(progress)) return QV::QV_CANCELLED;
  return r;
}

// Row-vector rotation matrix of a unit quaternion (p' = p x M).
QV::CMatrix4<float> RotationMatrix(const core::Rotation& q) {
  const float w = q.w, x = q.x, y = q.y, z = q.z;
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                         {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                         {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  QV::CMatrix4<float> m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r[j][i];
  return m;
}

QV::CVector3<float> ToVec(const core::Vec3& v) { return QV::CVector3<float>(v.x, v.y, v.z); }
core::Vec3 FromVec(const QV::CVector3<float>& v) { return core::Vec3{v.x, v.y, v.z}; }

// Writes a node's world matrix and derives its local transform (and the
// basis the keyframe control starts from) against its parent.
void SetWorld(QV::CNode& node, const QV::CMatrix4<float>& world) {
  node.WorldMatrix = world;
  node.WorldRotate = world.GetMatrix3();
  QV::CTransform<float> local;
  QV::WorldMatrixToLocalTransform(world, node, local);
  node.Local = local;
  node.Basis = local;
}

// Vertices of a mesh: its world buffer, or its data where the buffer was
// never made (a fresh copy).
std::size_t VertexCount(const QV::CTriMesh& m) {
  if (m.WorldXYZ.GetCount() != 0) return m.WorldXYZ.GetCount();
  return m.GetData(0) != nullptr ? m.GetData(0)->XYZ.GetCount() : 0;
}

QV::CNode* FindNodeByName(QV::CSpatial* s, const QV::WString& name) {
  auto* n = QV::ObjectCast<QV::CNode>(s);
  if (n == nullptr) return nullptr;
  if (n->GetName() == name && &n->GetRtti() == &QV::CNode::Rtti()) return n;
  for (std::size_t i = 0; i < n->GetChildCount(); ++i)
    if (QV::CNode* f = FindNodeByName(n->GetChild(i), name)) return f;
  return nullptr;
}

bool IsFingerName(std::string_view name) {
  for (std::string_view f : core::FingerNames())
    for (std::string_view side : {"HX_Base_L_", "HX_Base_R_"})
      if (name.size() == side.size() + f.size() + 1 && name.substr(0, side.size()) == side &&
          name.substr(side.size(), f.size()) == f && name.back() >= '1' && name.back() <= '3')
        return true;
  return false;
}

// Whether finger f (0 thumb .. 4 pinky) belongs to a hand of `fingers`
// fingers: a hand of one finger has a single index finger; of n >= 2, the
// thumb and the first n - 1 others.
bool FingerPresent(int fingers, int f) { return fingers == 1 ? f == 1 : f < fingers; }

// The finger (0..4) of a finger joint's name, or -1.
int FingerOf(std::string_view name) {
  if (!IsFingerName(name)) return -1;
  const std::string_view part = name.substr(std::string_view("HX_Base_L_").size());
  const auto& fingers = core::FingerNames();
  for (std::size_t f = 0; f < fingers.size(); ++f)
    if (part.substr(0, fingers[f].size()) == fingers[f] && part.size() == fingers[f].size() + 1) return int(f);
  return -1;
}

}  // namespace

struct CAutoRig::State {
  core::Model model;
  bool haveModel = false;
  QV::CNode* skinRoot = nullptr;  // borrowed

  core::Skeleton skeleton;
  QV::CPointer<QV::CNode> root;
  std::vector<QV::CPointer<QV::CNode>> nodes;  // one per skeleton joint
  // Per joint: its orientation (a world rotation, no translation), identity
  // until the host turns the joint.
  std::vector<QV::CMatrix4<float>> rotation;
  // Per joint: removed as left over (a finger the model does not have). A
  // removed joint's node is detached from the skeleton, it takes no weight
  // and rigged copies do not get it.
  std::vector<bool> removed;
  core::BodyInfo body;
  bool bodyEvaluated = false;
  std::string failure;  // why the last joint evaluation failed
  std::string note;     // what the last body evaluation that succeeded noted
  // The last body evaluation failed on this model: the joints are not fit to
  // rig until an evaluation succeeds or a new skeleton is made.
  bool bodyEvaluationFailed = false;

  std::set<std::string> masked;
  core::SkinWeights weights;
  bool haveWeights = false;
  // The model's solid, distance field and heat system, shared by the body
  // and finger weight passes (rebuilt when the model or the joints change,
  // freed after the finger pass).
  core::SkinWeightsCache skinCache;
  // What the weights take from the model alone, built into skinCache on
  // workers that the joint placement leaves idle, from the hand-over of the
  // model until the first weight pass (or a new model) waits for it. Its
  // own arena keeps the joint placement's threads from taking it up.
  struct Preparation {
    tbb::task_arena arena;
    tbb::task_group group;
    ~Preparation() { Wait(); }
    void Wait() {
      arena.execute([&] { group.wait(); });
    }
  };
  std::unique_ptr<Preparation> preparation;  // last: destroyed (waited for) first

  void StartPreparation() {
    preparation = std::make_unique<Preparation>();
    preparation->arena.execute([this] {
      preparation->group.run([this] {
        try {
          core::PrepareSkinWeights(model, core::WeightsOptions{}, skinCache);
        } catch (const std::bad_alloc&) {
          skinCache.Clear();  // the weight pass builds it then
        }
      });
    });
  }
  void WaitPreparation() {
    if (preparation) preparation->Wait();
    preparation.reset();
  }

  // Positions and orientations of the core skeleton into the nodes.
  // Keys an edit left on a joint's keyframe control are dropped: the node's
  // basis now holds its place.
  void SyncNodes() {
    for (std::size_t i = 0; i < skeleton.joints.size() && i < nodes.size(); ++i) {
      if (IsRemoved(i)) continue;
      for (QV::CControl* c = nodes[i]->GetControl(); c != nullptr; c = c->GetNextControl())
        if (auto* k = QV::ObjectCast<QV::CKeyframeControl>(c)) k->RemoveAllKeys();
      QV::CMatrix4<float> world = i < rotation.size() ? rotation[i] : QV::CMatrix4<float>();
      world.SetTranslation(ToVec(skeleton.joints[i].position));
      SetWorld(*nodes[i], world);
    }
  }
  // The nodes' current positions into the core skeleton.
  void ReadNodes() {
    for (std::size_t i = 0; i < skeleton.joints.size() && i < nodes.size(); ++i)
      if (!IsRemoved(i)) skeleton.joints[i].position = FromVec(nodes[i]->WorldMatrix.GetTranslation());
  }
  // The nodes' current orientations into the joints that `which` selects.
  template <class Pred>
  void ReadRotations(Pred which) {
    rotation.resize(skeleton.joints.size());
    for (std::size_t i = 0; i < skeleton.joints.size() && i < nodes.size(); ++i) {
      if (IsRemoved(i) || !which(skeleton.joints[i].name)) continue;
      QV::CMatrix4<float> r = nodes[i]->WorldMatrix;
      r.SetTranslation(QV::CVector3<float>(0.0f, 0.0f, 0.0f));
      rotation[i] = r;
    }
  }
  // Back to the module's own orientation for the joints that `which` selects
  // (masked joints keep theirs).
  template <class Pred>
  void ResetRotations(Pred which) {
    rotation.resize(skeleton.joints.size());
    for (std::size_t i = 0; i < skeleton.joints.size(); ++i)
      if (which(skeleton.joints[i].name) && !masked.count(skeleton.joints[i].name))
        rotation[i] = QV::CMatrix4<float>();
  }
  bool IsRemoved(std::size_t i) const { return i < removed.size() && removed[i]; }
  // Removes joint i (and what hangs below it) or brings it back under its
  // parent's node; answers whether anything changed.
  bool SetRemoved(std::size_t i, bool remove) {
    removed.resize(skeleton.joints.size(), false);
    if (i >= removed.size() || removed[i] == remove) return false;
    removed[i] = remove;
    skeleton.joints[i].deform = !remove;
    if (i < nodes.size()) {
      const int p = skeleton.joints[i].parent;
      QV::CNode* parent = p >= 0 ? nodes[std::size_t(p)].Get() : root.Get();
      if (remove) {
        if (auto* holder = QV::ObjectCast<QV::CNode>(nodes[i]->GetParent())) holder->DetachChild(nodes[i].Get());
      } else if (parent != nullptr && nodes[i]->GetParent() == nullptr) {
        parent->AttachChild(nodes[i].Get());
      }
    }
    return true;
  }
  // One weight pass: the body's, or the fingers' split of the hands in the
  // weights there are (all bones when there are none yet). The weights
  // change only when the pass succeeds. The finger pass is the last to use
  // what the passes share, so it frees it.
  QV::Result RigSkin(core::SkinPart part, QV::CProgress* progress) {
    WaitPreparation();
    if (!root || !haveModel || model.meshes.empty() || bodyEvaluationFailed) return QV::QV_E_BAD_DATA;
    core::WeightsOptions options;
    options.part = part;
    core::SkinWeights result = part == core::SkinPart::Fingers && haveWeights ? weights : core::SkinWeights{};
    const QV::Result r = RunStage(progress, [&](core::Progress* bridge) {
      return core::ComputeSkinWeights(model, skeleton, options, bridge, result, &skinCache);
    });
    if (r != QV::QV_OK) return r;
    weights = std::move(result);
    haveWeights = true;
    if (part == core::SkinPart::Fingers) skinCache.Clear();
    return QV::QV_OK;
  }
  QV::CNode* Node(const QV::WString& name) const {
    const int i = skeleton.Find(Narrow(name));
    if (i < 0 || std::size_t(i) >= nodes.size() || IsRemoved(std::size_t(i))) return nullptr;
    return nodes[std::size_t(i)].Get();
  }
};

CAutoRig::CAutoRig() : m_state(std::make_unique<State>()) {}
CAutoRig::~CAutoRig() = default;

QV::Result CAutoRig::SetDataPath(const QV::WString& dataFolder) {
  m_dataPath = dataFolder;
  return QV::QV_OK;
}

QV::Result CAutoRig::SetMeshAlignmentFolder(const QV::WString& executableFolder, const QV::WString& dataFolder,
                                            const QV::WString& tempFolder) {
  m_executableFolder = executableFolder;
  m_alignmentDataFolder = dataFolder;
  m_alignmentTempFolder = tempFolder;
  return QV::QV_OK;
}

QV::Result CAutoRig::ClearRigData() {
  m_state->WaitPreparation();
  *m_state = State();
  return QV::QV_OK;
}

QV::Result CAutoRig::SetModelForEvaluateJoint(const QV::CArrayList<QV::CTriMesh*>& meshes, EAxisType) {
  core::Model model;
  for (std::size_t i = 0; i < meshes.GetCount(); ++i) {
    QV::CTriMesh* m = meshes[i];
    if (m == nullptr) continue;
    core::Mesh mesh;
    mesh.name = Narrow(m->GetName());
    QV::CTriMeshData* data = m->GetMeshData(0);
    const std::size_t n = m->WorldXYZ.GetCount();
    mesh.positions.reserve(n);
    for (std::size_t v = 0; v < n; ++v) mesh.positions.push_back(FromVec(m->WorldXYZ[v]));
    if (data != nullptr) {
      const std::size_t t = data->XYZTriIndex.GetCount() / 3;
      mesh.triangles.reserve(t);
      for (std::size_t k = 0; k < t; ++k) {
        const std::array<std::uint32_t, 3> tri{data->XYZTriIndex[3 * k], data->XYZTriIndex[3 * k + 1],
                                              data->XYZTriIndex[3 * k + 2]};
        if (tri[0] < n && tri[1] < n && tri[2] < n) mesh.triangles.push_back(tri);
      }
    }
    model.meshes.push_back(std::move(mesh));
  }
  m_state->WaitPreparation();
  m_state->model = std::move(model);
  m_state->haveModel = true;
  m_state->skinCache.Clear();
  m_state->weights = {};
  m_state->haveWeights = false;
  m_state->StartPreparation();
  return QV::QV_OK;
}

QV::Result CAutoRig::SetModelForSkin(QV::CNode* root, EAxisType) {
  m_state->skinRoot = root;
  return QV::QV_OK;
}

QV::Result CAutoRig::CreateSkeleton(ESkeletonType) {
  State& s = *m_state;
  core::Skeleton skeleton = core::MakeBaseSkeleton();
  QV::CPointer<QV::CNode> root(new QV::CNode);
  root->SetName(Widen(core::kBoneRootName));
  std::vector<QV::CPointer<QV::CNode>> nodes;
  nodes.reserve(skeleton.joints.size());
  for (const core::Joint& j : skeleton.joints) {
    QV::CPointer<QV::CNode> n(new QV::CNode);
    n->SetName(Widen(j.name));
    n->AddControl(new QV::CKeyframeControl);
    QV::CNode* parent = j.parent >= 0 ? nodes[std::size_t(j.parent)].Get() : root.Get();
    parent->AttachChild(n.Get());
    nodes.push_back(n);
  }
  s.rotation.assign(skeleton.joints.size(), QV::CMatrix4<float>());
  s.removed.assign(skeleton.joints.size(), false);
  s.skeleton = std::move(skeleton);
  s.root = root;
  s.nodes = std::move(nodes);
  s.bodyEvaluated = false;
  s.bodyEvaluationFailed = false;
  s.haveWeights = false;
  s.SyncNodes();
  return QV::QV_OK;
}

QV::Result CAutoRig::CreateDefaultJoint(EDefaultJointType) {
  State& s = *m_state;
  if (!s.root) return QV::QV_E_BAD_DATA;
  core::Skeleton placed = s.skeleton;
  const core::Status st = core::PlaceDefaultJoints(s.model, placed);
  if (st != core::Status::Ok) return FromStatus(st);
  // Masked joints keep where the user put them.
  for (std::size_t i = 0; i < placed.joints.size(); ++i)
    if (s.masked.count(placed.joints[i].name)) placed.joints[i].position = s.skeleton.joints[i].position;
  s.skeleton = std::move(placed);
  // Default joints are the whole skeleton again: joints removed as left over
  // come back until the next removal.
  for (std::size_t i = 0; i < s.skeleton.joints.size(); ++i) s.SetRemoved(i, false);
  s.ResetRotations([](std::string_view) { return true; });
  s.haveWeights = false;
  s.SyncNodes();
  return QV::QV_OK;
}

QV::Result CAutoRig::EvaluateBodyJoint(QV::CProgress* progress) {
  State& s = *m_state;
  s.failure.clear();
  s.note.clear();
  if (!s.root || !s.haveModel) {
    s.failure = "body joints: no model was handed over";
    return QV::QV_E_BAD_DATA;
  }
  core::Skeleton placed = s.skeleton;
  core::BodyInfo info;
  const QV::Result r = RunStage(progress, [&](core::Progress* bridge) {
    return core::EvaluateBodyJoints(s.model, placed, bridge, &info);
  });
  if (QV::Failed(r)) s.bodyEvaluationFailed = true;
  if (r != QV::QV_OK) {
    s.failure = r == QV::QV_CANCELLED ? "body joints: cancelled" : info.failure;
    return r;
  }
  info.failure.clear();
  // Masked joints keep where the user put them.
  for (std::size_t i = 0; i < placed.joints.size(); ++i)
    if (s.masked.count(placed.joints[i].name)) placed.joints[i].position = s.skeleton.joints[i].position;
  s.skeleton = std::move(placed);
  s.ResetRotations([](std::string_view) { return true; });
  s.note = info.facingNote;
  s.body = info;
  s.bodyEvaluated = true;
  s.bodyEvaluationFailed = false;
  s.haveWeights = false;
  s.SyncNodes();
  return QV::QV_OK;
}

QV::Result CAutoRig::EvaluateFingerJoint(QV::CProgress* progress) {
  return EvaluateOneHandFingerJoint(static_cast<EHandType>(2), progress);
}

QV::Result CAutoRig::EvaluateOneHandFingerJoint(EHandType hand, QV::CProgress* progress) {
  State& s = *m_state;
  s.failure.clear();
  if (hand < 0 || hand > 2) {
    s.failure = "finger joints: no such hand";
    return QV::QV_E_INVALID_ARG;
  }
  if (!s.root || !s.haveModel) {
    s.failure = "finger joints: no model was handed over";
    return QV::QV_E_BAD_DATA;
  }
  const int fingers = static_cast<int>(m_fingerType) + 1;
  core::Skeleton placed = s.skeleton;
  std::string why;
  const QV::Result r = RunStage(progress, [&](core::Progress* bridge) {
    return core::EvaluateFingerJoints(s.model, placed, fingers, fingers, static_cast<core::Hand>(hand), bridge, &why);
  });
  if (r != QV::QV_OK) {
    s.failure = r == QV::QV_CANCELLED ? "finger joints: cancelled" : why;
    return r;
  }
  s.skeleton = std::move(placed);
  const auto onHand = [&](std::string_view name) {
    if (!IsFingerName(name)) return false;
    const bool left = name.substr(0, 10) == "HX_Base_L_";
    return hand == HT_Left ? left : hand == HT_Right ? !left : true;
  };
  // Fingers this hand has now get their joints back (they were just placed).
  for (std::size_t i = 0; i < s.skeleton.joints.size(); ++i) {
    const std::string& name = s.skeleton.joints[i].name;
    if (onHand(name) && FingerPresent(fingers, FingerOf(name))) s.SetRemoved(i, false);
  }
  s.ResetRotations(onHand);
  s.haveWeights = false;
  s.SyncNodes();
  return QV::QV_OK;
}

QV::Result CAutoRig::RigBodySkin(QV::CProgress* progress) { return m_state->RigSkin(core::SkinPart::Body, progress); }

QV::Result CAutoRig::RigFingerSkin(QV::CProgress* progress) {
  return m_state->RigSkin(core::SkinPart::Fingers, progress);
}

struct CAutoRig::JointState {
  core::Skeleton skeleton;
  std::vector<QV::CMatrix4<float>> rotation;
  std::vector<bool> removed;
  core::BodyInfo body;
  bool bodyEvaluated = false;
  bool haveWeights = false;
  const void* root = nullptr;  // the skeleton the state belongs to
};

std::shared_ptr<const CAutoRig::JointState> CAutoRig::SaveJointState() {
  const State& s = *m_state;
  if (!s.root) return nullptr;
  auto saved = std::make_shared<JointState>();
  saved->skeleton = s.skeleton;
  saved->rotation = s.rotation;
  saved->removed = s.removed;
  saved->body = s.body;
  saved->bodyEvaluated = s.bodyEvaluated;
  saved->haveWeights = s.haveWeights;
  saved->root = s.root.Get();
  return saved;
}

QV::Result CAutoRig::RestoreJointState(const std::shared_ptr<const JointState>& saved) {
  State& s = *m_state;
  if (!saved || !s.root || saved->root != s.root.Get() || saved->skeleton.joints.size() != s.skeleton.joints.size())
    return QV::QV_E_BAD_DATA;
  // Removals first, over the current skeleton, so that the nodes hang as
  // they did.
  for (std::size_t i = 0; i < saved->skeleton.joints.size(); ++i)
    s.SetRemoved(i, i < saved->removed.size() && saved->removed[i]);
  s.skeleton = saved->skeleton;
  s.rotation = saved->rotation;
  s.removed = saved->removed;
  s.body = saved->body;
  s.bodyEvaluated = saved->bodyEvaluated;
  s.haveWeights = saved->haveWeights;
  s.SyncNodes();
  return QV::QV_OK;
}

// With applyPosition the nodes' positions are the truth and the secondary
// bones follow them; with applyRotation the nodes give the joints'
// orientations. What is not applied comes back from the module's state, so a
// node the host changed is put back.
QV::Result CAutoRig::ApplyBodyJoint(bool applyPosition, bool applyRotation) {
  State& s = *m_state;
  if (!s.root) return QV::QV_E_BAD_DATA;
  if (applyPosition) {
    s.ReadNodes();
    if (s.bodyEvaluated) core::PlaceSecondaryBones(s.skeleton, s.body);
  }
  if (applyRotation) s.ReadRotations([](std::string_view) { return true; });
  s.SyncNodes();
  s.haveWeights = false;
  return QV::QV_OK;
}

// The nodes' positions are the truth; with applyRotation the finger joints'
// nodes also give their orientations.
QV::Result CAutoRig::ApplyFingerJoint(bool applyRotation) {
  State& s = *m_state;
  if (!s.root) return QV::QV_E_BAD_DATA;
  s.ReadNodes();
  if (applyRotation) s.ReadRotations([](std::string_view name) { return IsFingerName(name); });
  s.SyncNodes();
  s.haveWeights = false;
  return QV::QV_OK;
}

// The joints left over on this model are those of the fingers its hands do
// not have (for the current finger type): they are removed from the
// skeleton, so that the joint lookups, the weights and the rigged copies no
// longer hold them. Fingers the type has again come back.
QV::Result CAutoRig::RemoveRemainJoint() {
  State& s = *m_state;
  if (!s.root) return QV::QV_E_BAD_DATA;
  const int fingers = static_cast<int>(m_fingerType) + 1;
  bool changed = false;
  // Parents come before their children, so a joint below a removed one is
  // removed with it.
  for (std::size_t i = 0; i < s.skeleton.joints.size(); ++i) {
    const core::Joint& j = s.skeleton.joints[i];
    const int f = FingerOf(j.name);
    bool remove = f >= 0 && !FingerPresent(fingers, f);
    if (j.parent >= 0 && s.IsRemoved(std::size_t(j.parent))) remove = true;
    changed |= s.SetRemoved(i, remove);
  }
  if (changed) s.haveWeights = false;
  return QV::QV_OK;
}

QV::Result CAutoRig::ApplySkeletonAndSkinWeight(QV::CNode* root, QV::CProgress* progress) {
  State& s = *m_state;
  if (root == nullptr) return QV::QV_E_INVALID_ARG;
  if (!s.root || !s.haveWeights) return QV::QV_E_BAD_DATA;

  // Match the tree's meshes to the analysed ones: in traversal order, the
  // next mesh of the same name and vertex count; failing a name match, the
  // next one of the same vertex count.
  const std::vector<QV::CTriMesh*> found = QV::TriMeshesUnder(root);
  std::vector<QV::CTriMesh*> match(s.model.meshes.size(), nullptr);
  std::vector<bool> taken(found.size(), false);
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < s.model.meshes.size(); ++i) {
      if (match[i] != nullptr) continue;
      const core::Mesh& m = s.model.meshes[i];
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (taken[k] || VertexCount(*found[k]) != m.positions.size()) continue;
        if (pass == 0 && Narrow(found[k]->GetName()) != m.name) continue;
        match[i] = found[k];
        taken[k] = true;
        break;
      }
    }
  for (QV::CTriMesh* m : match)
    if (m == nullptr) return QV::QV_E_BAD_DATA;

  // Build everything before touching the tree.
  QV::CPointer<QV::CNode> boneRoot(new QV::CNode);
  boneRoot->SetName(Widen(core::kBoneRootName));
  std::vector<QV::CPointer<QV::CNode>> bones;
  const QV::Result built = InRange(progress, 0.5f, [&] {
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
      if (s.IsRemoved(i)) {
        bones.emplace_back();  // a removed joint (and what hangs below it) is not copied
        continue;
      }
      QV::CPointer<QV::CNode> n(new QV::CNode);
      n->SetName(s.nodes[i]->GetName());
      n->AddControl(new QV::CKeyframeControl);
      const int parent = s.skeleton.joints[i].parent;
      QV::CNode* holder = parent >= 0 ? bones[std::size_t(parent)].Get() : boneRoot.Get();
      if (holder == nullptr) {
        bones.emplace_back();
        continue;
      }
      holder->AttachChild(n.Get());
      SetWorld(*n, s.nodes[i]->WorldMatrix);
      bones.push_back(n);
    }
    return QV::QV_OK;
  });
  if (built != QV::QV_OK) return built;

  std::vector<QV::CPointer<QV::CBoneSkinControl>> skins;
  const QV::Result weighted = InRange(progress, 0.5f, [&] {
    for (std::size_t i = 0; i < match.size(); ++i) {
      QV::CPointer<QV::CBoneSkinControl> skin(new QV::CBoneSkinControl);
      const core::MeshWeights& mw = s.weights.meshes[i];
      // The skin's bones in the order the vertices first name them, then
      // each vertex's influences (in parallel: one allocation each).
      std::vector<int> boneOf(s.skeleton.joints.size(), -1);
      auto named = [&](const core::VertexInfluences& vi, std::size_t k) {
        return !(vi.weight[k] <= 0.0f) && vi.joint[k] < bones.size() && bones[vi.joint[k]];
      };
      for (const core::VertexInfluences& vi : mw.vertices)
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t j = vi.joint[k];
          if (!named(vi, k) || boneOf[j] >= 0) continue;
          boneOf[j] = static_cast<int>(skin->GetBoneCount());
          skin->AddBone(bones[j].Get(), bones[j]->WorldMatrix, match[i]->WorldMatrix);
        }
      QV::CBoneSkinControl::WeightSet set(mw.vertices.size());
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mw.vertices.size(), 2048),
                        [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t v = r.begin(); v != r.end(); ++v) {
                            const core::VertexInfluences& vi = mw.vertices[v];
                            std::size_t count = 0;
                            for (std::size_t k = 0; k < 4; ++k) count += named(vi, k);
                            set[v].PureWeight.reserve(count);
                            set[v].BoneID.reserve(count);
                            for (std::size_t k = 0; k < 4; ++k)
                              if (named(vi, k)) {
                                set[v].PureWeight.push_back(vi.weight[k]);
                                set[v].BoneID.push_back(static_cast<std::uint32_t>(boneOf[vi.joint[k]]));
                              }
                          }
                        });
      skin->SkinWeightSet.push_back(std::move(set));
      skin->PrepareWeights();
      skins.push_back(skin);
    }
    return QV::QV_OK;
  });
  if (weighted != QV::QV_OK) return weighted;

  // Commit: the skeleton copy into the tree, a skin into each mesh's chain.
  QV_TRY(root->AttachChild(boneRoot.Get()));
  for (std::size_t i = 0; i < match.size(); ++i) QV_TRY(match[i]->AddControl(skins[i].Get()));
  return QV::QV_OK;
}

QV::Result CAutoRig::ConvertToTPoseRotation(QV::CNode* root) {
  State& s = *m_state;
  if (root == nullptr) return QV::QV_E_INVALID_ARG;
  QV::CNode* boneRoot = FindNodeByName(root, Widen(core::kBoneRootName));
  if (boneRoot == nullptr) return QV::QV_E_BAD_DATA;
  // The tree's bones as a core skeleton (their current world positions).
  core::Skeleton skeleton = core::MakeBaseSkeleton();
  std::vector<QV::CNode*> bones(skeleton.joints.size(), nullptr);
  for (std::size_t i = 0; i < skeleton.joints.size(); ++i) {
    bones[i] = FindNodeByName(boneRoot, Widen(skeleton.joints[i].name));
    const int parent = skeleton.joints[i].parent;
    if (bones[i] != nullptr)
      skeleton.joints[i].position = FromVec(bones[i]->WorldMatrix.GetTranslation());
    else if (parent >= 0)  // a bone the tree lacks sits at its parent, aiming nowhere
      skeleton.joints[i].position = skeleton.joints[std::size_t(parent)].position;
  }
  const core::TPoseRotations pose = core::ComputeTPose(skeleton, s.bodyEvaluated ? s.body.turn : 0.0f);
  const core::Skeleton posed = core::ApplyPose(skeleton, pose);
  // Parents come first, so each bone's new world matrix is set before its
  // children derive their local transforms from it.
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i] == nullptr || i >= pose.world.size()) continue;
    QV::CMatrix4<float> world = bones[i]->WorldMatrix;
    world.SetTranslation(QV::CVector3<float>(0.0f, 0.0f, 0.0f));
    world = world * RotationMatrix(pose.world[i]);
    world.SetTranslation(ToVec(posed.joints[i].position));
    SetWorld(*bones[i], world);
  }
  (void)s;
  return QV::QV_OK;
}

QV::Result CAutoRig::GetBodyJointList(QV::CArrayList<QV::WString>& names) {
  if (!m_state->root) return QV::QV_E_BAD_DATA;
  names.Clear();
  for (std::string_view n : core::CharacterizationBones())
    if (!IsFingerName(n)) names.Add(Widen(n));
  return QV::QV_OK;
}

QV::Result CAutoRig::GetFingerJointList(QV::CArrayList<QV::WString>& names) {
  if (!m_state->root) return QV::QV_E_BAD_DATA;
  names.Clear();
  const int fingers = static_cast<int>(m_fingerType) + 1;
  for (core::Hand side : {core::Hand::Left, core::Hand::Right}) {
    for (int f = 0; f < 5; ++f) {
      if (!FingerPresent(fingers, f)) continue;
      for (int seg = 1; seg <= 3; ++seg) {
        const std::string name = core::FingerBoneName(side, f, seg);
        const int j = m_state->skeleton.Find(name);
        if (j >= 0 && m_state->IsRemoved(std::size_t(j))) continue;
        names.Add(Widen(name));
      }
    }
  }
  return QV::QV_OK;
}

QV::Result CAutoRig::GetDefaultBodyJointList(EDefaultJointType, QV::CArrayList<QV::WString>& names) {
  return GetBodyJointList(names);
}

QV::CNode* CAutoRig::GetJointNode(const QV::WString& name) { return m_state->Node(name); }
QV::CNode* CAutoRig::GetSkeletonRoot() { return m_state->root.Get(); }

bool CAutoRig::IsJointMasked(const QV::WString& name) { return m_state->masked.count(Narrow(name)) != 0; }

bool CAutoRig::CanSetJointMask(const QV::WString& name) {
  const std::string n = Narrow(name);
  const auto& bones = core::CharacterizationBones();
  return m_state->root && !IsFingerName(n) && std::find(bones.begin(), bones.end(), n) != bones.end();
}

bool CAutoRig::IsFingerJoint(const QV::WString& name) { return IsFingerName(Narrow(name)); }
bool CAutoRig::IsJointRotatable(const QV::WString& name) { return IsFingerJoint(name); }

QV::Result CAutoRig::SetJointMask(const QV::WString& name, bool mask) {
  if (!CanSetJointMask(name)) return QV::QV_E_INVALID_ARG;
  if (mask)
    m_state->masked.insert(Narrow(name));
  else
    m_state->masked.erase(Narrow(name));
  return QV::QV_OK;
}

void CAutoRig::SetFingerType(EFingerType type) {
  m_fingerType = type >= FT_One && type <= FT_Five ? type : FT_One;
}
EFingerType CAutoRig::GetFingerType() { return m_fingerType; }

std::string CAutoRig::GetLastFailureReason() { return m_state->failure; }

std::string CAutoRig::GetLastEvaluationNote() { return m_state->note; }

}  // namespace AutoRig
