/*
 * Simulates a sheet of mass nodes joined by springs, where node i, control i and that control's
 * object belong together. A step computes node directions from the positions, gathers stiffness,
 * rotation and spring forces, moves the nodes, and then turns their frames; the results go into
 * the controls' world and local transforms. A slowly changing random shiver sets the strength of a
 * wave that the wind drives through the sheet. Nodes with mass 0 are fixed and follow their
 * objects. Nearly all of this indexes without checks and relies on CanSimulate having passed
 * first.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "WorldObjectSupport.h"
#include "qv/effects/Flexi.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

using V3 = CVector3<float>;
using M3 = CMatrix3<float>;
using M4 = CMatrix4<float>;

constexpr float kPi = 3.1415927f;
// Two full turns of the wave phase Angle, after which RedrawShiver draws new shiver values.
constexpr float kFourPi = 12.566371f;
constexpr float kRestTimeStep = 0.008f;

static_assert(sizeof(V3) == 12 && sizeof(M4) == 64);

// v / |v|, v itself when its length is 0.
V3 Unit(const V3& v) {
  const float l = v.Length();
  return l != 0.0f ? v / l : v;
}

M4 ParentWorld(const CSpatial* object) {
  const CSpatial* parent = object != nullptr ? object->GetParent() : nullptr;
  return parent != nullptr ? parent->WorldMatrix : M4::Identity();
}

// A shiver setting drawn into its runtime value: h plus a random number of
// hundredths below h, with h = (setting + 1) / 2. A setting whose h is 0
// (0, -1, -2) gives 0.
float DrawShiver(std::int32_t setting, CClassicRandom& random) {
  // Setting 9 gives h = 5; a random 1234 gives 1235 % 500 = 235, so the result is 5 + 2.35 = 7.35.
  // The 64-bit type keeps setting + 1 and 100 * h from overflowing.
  const std::int64_t h = (static_cast<std::int64_t>(setting) + 1) / 2;
  // Has to come before the remainder below, which would divide by zero when h is 0.
  if (setting == 0 || h == 0) return 0.0f;
  const std::int64_t drawn = (static_cast<std::int64_t>(random.Next()) + 1) % (100 * h);
  return static_cast<float>(h) + static_cast<float>(drawn) / 100.0f;
}

// ---- stored records

// f on each value in turn; the first failure is answered.
template <class F, class... T>
Result EachOf(F&& f, T&... values) {
  // The comma fold runs from left to right, so the argument order of the callers is the order in
  // the stream.
  Result r = QV_OK;
  ((r = Failed(r) ? r : f(values)), ...);
  return r;
}

// Loading and saving share this list, which keeps them in step. Reordering the fields changes the
// stored format.
template <class S, class F>
Result EachSpringField(S& s, F&& f) {
  return EachOf(f, s.RestLength, s.SpringConstant, s.NodeIndex1, s.NodeIndex2, s.CurrentLength);
}

// The node's fields in stored order; the older record ends before the
// matrix.
template <class N, class F>
Result EachNodeField(N& n, bool withMatrix, F&& f) {
  // One float and five vectors make 4 + 5 * 12 = 64 bytes; the matrix adds another 64. These sums
  // have to agree with kOlderNodeBytes and kNodeBytes.
  QV_TRY(EachOf(f, n.Mass, n.Position, n.Direction, n.PrePosition, n.Velocity, n.Force));
  return withMatrix ? f(n.InitFlexiMat) : QV_OK;
}

// The settings after the control list, in stored order.
template <class D, class F>
Result EachSetting(D& d, F&& f) {
  return EachOf(f, d.TimeStep, d.NodeMass, d.StretchK, d.ForceStep, d.Consistency, d.ConsistencyOnRotate,
                d.IsUniformForce, d.Amplitude, d.Angle, d.WindForce, d.Gravity, d.Dimension);
}

template <class T>
Result ReadField(CIoStream& stream, T& value) {
  if constexpr (std::is_same_v<T, bool>) return ReadBool8(stream, value);
  else return ReadValue(stream, value);
}

template <class T>
Result WriteField(CIoStream& stream, const T& value) {
  if constexpr (std::is_same_v<T, bool>) return WriteBool8(stream, value);
  else return WriteValue(stream, value);
}

// Record sizes by which a count is checked against the stream before a vector of that length is
// allocated.
constexpr std::uint64_t kSpringBytes = 20;
constexpr std::uint64_t kNodeBytes = 128;
constexpr std::uint64_t kOlderNodeBytes = 64;

// A list of records, each an indexed item of the list's group (every item
// given index 0 when `sameIndex`).
template <class List, class F>
void DescribeRecords(IMemberVisitor& v, const WString& title, List& list, F&& each, bool sameIndex = false) {
  v.BeginList(title, static_cast<std::int32_t>(list.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    v.BeginListItem(sameIndex ? 0 : static_cast<std::int32_t>(i));
    each(list[i]);
  }
  v.LeaveGroup();
}

void DescribeControlList(IMemberVisitor& v, const WString& title, std::vector<CWatchedPointer<CFlexiControl>>& list) {
  DescribeRecords(v, title, list, [&](auto& c) { v.MemberObject(u"Ctrl", c.Get()); }, true);
}

// A control that is not in the map keeps its entry, so a clone can go on naming controls outside
// the cloned set.
void RemapList(std::vector<CWatchedPointer<CFlexiControl>>& list, const CloneMap& map) {
  for (auto& entry : list)
    if (auto it = map.find(entry.Get()); entry != nullptr && it != map.end())
      entry = ObjectCast<CFlexiControl>(it->second);
}

}  // namespace

// The lists still name the source's controls until RemapReferences runs. PositionReady, the drawn
// shiver values and the random generator are not copied.
CFlexiData::CFlexiData(const CFlexiData& other)
    : CTelra(other),
      Springs(other.Springs),
      Nodes(other.Nodes),
      FlexiControl(other.FlexiControl),
      TimeStep(other.TimeStep),
      NodeMass(other.NodeMass),
      StretchK(other.StretchK),
      ForceStep(other.ForceStep),
      Consistency(other.Consistency),
      ConsistencyOnRotate(other.ConsistencyOnRotate),
      Amplitude(other.Amplitude),
      Angle(other.Angle),
      IsUniformForce(other.IsUniformForce),
      WindForce(other.WindForce),
      Gravity(other.Gravity),
      Dimension(other.Dimension),
      LastTime(other.LastTime),
      CurrAmplitude(other.CurrAmplitude),
      LastAngle(other.LastAngle),
      FixedFlexiControl(other.FixedFlexiControl),
      DynamicFlexiControl(other.DynamicFlexiControl) {}

Result CFlexiData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFlexiData>(out); }

CSpatial* CFlexiData::NodeObject(std::size_t i) const {
  const CFlexiControl* c = i < FlexiControl.size() ? FlexiControl[i].Get() : nullptr;
  return c != nullptr ? c->GetSpatial() : nullptr;
}

// Guards the unchecked indexing and dereferencing of the step. Dimension[1] has to be at least 1
// because it is a divisor, and at most the node count because SheetNormal indexes by it. An empty
// node list therefore fails as well.
bool CFlexiData::CanSimulate() const {
  const std::size_t n = Nodes.size();
  if (FlexiControl.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (NodeObject(i) == nullptr) return false;
  for (const SSpring& s : Springs)
    if (s.NodeIndex1 >= n || s.NodeIndex2 >= n) return false;
  return Dimension[0] >= 0 && Dimension[1] >= 1 && static_cast<std::uint64_t>(Dimension[1]) <= n;
}

// Keeps node order in both lists, which matters because the first dynamic control steps the data
// and the last one starts it. Masses 0, 0, 1, 1 make controls 0 and 1 fixed; control 2 then steps
// and control 3 starts.
void CFlexiData::ClassifyControls() {
  FixedFlexiControl.clear();
  DynamicFlexiControl.clear();
  const std::size_t n = std::min(Nodes.size(), FlexiControl.size());
  for (std::size_t i = 0; i < n; ++i) {
    CFlexiControl* c = FlexiControl[i].Get();
    if (c == nullptr) continue;
    c->Fixed = Nodes[i].Mass == 0.0f;
    (c->Fixed ? FixedFlexiControl : DynamicFlexiControl).emplace_back(c);
    c->SetModified(true);
  }
}

// Puts the nodes back at their initial local matrices under the parents' present world matrices,
// so the rest pose travels with the parents. With fullMatrix it also replaces the controls'
// rotations and measures new rest lengths; without it both are kept.
void CFlexiData::RestPositions(bool fullMatrix) {
  if (!CanSimulate()) return;
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    SMassNode& node = Nodes[i];
    const M4 m = node.InitFlexiMat * ParentWorld(NodeObject(i));
    // Equal current and previous positions mean no motion, since IntegrateNodes takes the velocity
    // from their difference.
    node.Position = node.PrePosition = m.GetTranslation();
    CFlexiControl& c = *FlexiControl[i];
    if (fullMatrix) c.WorldMatrix = m;
    else c.WorldMatrix.SetTranslation(node.Position);
  }
  for (SSpring& s : Springs) {
    if (fullMatrix) s.RestLength = (Nodes[s.NodeIndex1].Position - Nodes[s.NodeIndex2].Position).Length();
    s.CurrentLength = s.RestLength;
  }
  TimeStep = kRestTimeStep;
}

void CFlexiData::InitFromControls() { RestPositions(true); }

void CFlexiData::ResetToRestPose() { RestPositions(false); }

// The initial matrices have to be taken before InitFromControls, which computes the positions from
// them. If the data cannot be simulated, PositionReady stays false and the last dynamic control
// tries again at its next evaluation.
void CFlexiData::StartFromObjects() {
  if (!CanSimulate()) return;
  for (std::size_t i = 0; i < Nodes.size(); ++i) Nodes[i].InitFlexiMat = NodeObject(i)->Local.GetMatrix();
  InitFromControls();
  PositionReady = true;
}

// ---------------------------------------------------------------- the simulation step

Result CFlexiData::EvaluateRts(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  if (Nodes.size() < 2 || !CanSimulate()) return QV_NOTHING;
  // Converts time units to seconds, the unit in which LastTime is kept here.
  const float T = static_cast<float>(time) / 6000.0f;
  const float d = T - LastTime;
  // After a forward gap of more than a second the sheet returns to rest instead of being
  // simulated. Going from 6000 to 15000 gives d = 1.5, so LastTime becomes 2.5 and no forces are
  // computed.
  if (d > 1.0f) {
    LastTime = T;
    ResetToRestPose();
    return QV_NOTHING;
  }
  if (d == 0.0f) {
    LastTime = T;
    return QV_OK;
  }
  RedrawShiver();
  SwingShiver();
  V3 euler;
  // Each substep advances by TimeStep, not by a share of d, so the motion depends on how many
  // calls are made. That is why the control feeds the time in whole frames.
  for (int step = 0; step < 2; ++step) SubStep(euler);
  // Stored after both substeps, so that both measure rotation against the angles of the previous
  // call.
  LastAngle = euler;
  // With RuntimeForceStep 3 and a gap of 0.1 s the phase grows by 4 * 0.5 * 0.1 = 0.2. The
  // absolute value keeps the phase growing in backward play too. LastTime must still hold the old
  // time here.
  Angle += (RuntimeForceStep + 1.0f) * 0.5f * std::fabs(T - LastTime);
  LastTime = T;
  return QV_OK;
}

void CFlexiData::RedrawShiver() {
  // Written as a negation so that an Angle that is not a number returns here too.
  if (!(Angle >= kFourPi)) return;
  OldAmplitude = RuntimeAmplitude;
  OldForceStep = RuntimeForceStep;
  Angle -= kFourPi;
  RuntimeAmplitude = DrawShiver(Amplitude, Random);
  RuntimeForceStep = DrawShiver(ForceStep, Random);
}

void CFlexiData::SwingShiver() {
  const float A = std::fabs(RuntimeAmplitude);
  // A redraw may give a much smaller amplitude; a value more than twice too large then starts
  // again from 0.
  if (std::fabs(CurrAmplitude) > 2.0f * A) CurrAmplitude = 0.0f;
  if (CurrAmplitude > A) ShiverForward = false;
  else if (-CurrAmplitude > A) ShiverForward = true;
  const float move = RuntimeForceStep * 0.001f * std::fabs(RuntimeAmplitude - CurrAmplitude);
  CurrAmplitude += ShiverForward ? move : -move;
  // Keeps the size of the swing at half of A or more. With A = 4, a value of 1.9 flips to -1.9,
  // while 0.02 or -1.5 becomes 2.
  if (std::fabs(CurrAmplitude) < 0.5f * A) CurrAmplitude = CurrAmplitude >= 0.1f * A ? -CurrAmplitude : 0.5f * A;
}

void CFlexiData::SubStep(V3& euler) {
  ComputeNodeDirections();
  const V3 n = SheetNormal();
  // Assigns rather than adds, which clears the forces of the previous substep. The other force
  // terms have to follow it.
  for (SMassNode& node : Nodes) node.Force = n * (static_cast<float>(Consistency) * -10.0f);
  NodeObject(0)->WorldRotate.ToEuler(0, &euler.x, &euler.y, &euler.z);
  // Sums the changes of the three Euler angles of node 0's object and folds a sum above pi. A sum
  // of 7 becomes 2 * pi - 7 = -0.717, which the absolute value below turns into a share of about
  // 0.228.
  float r = std::fabs(euler.x - LastAngle.x) + std::fabs(euler.y - LastAngle.y) + std::fabs(euler.z - LastAngle.z);
  while (r > kPi) r = 2.0f * kPi - r;
  const float push = static_cast<float>(ConsistencyOnRotate) * -5000.0f * std::fabs(r / kPi);
  for (SMassNode& node : Nodes) node.Force += n * push;
  ApplySpringForces();
  IntegrateNodes(TimeStep, CurrAmplitude, Amplitude);
  // Runs after all nodes have moved, because a frame is built from the new positions of two nodes.
  OrientNodes();
}

// Takes the cross product of the lines through the neighbours at distance 1 and at distance
// Dimension[0]. With Dimension[0] = 3, an inner node 4 uses P(5) - P(3) and P(7) - P(1). At the
// ends the node itself or the last node stands in for a missing neighbour, and a product of length
// 0 stays a zero vector.
void CFlexiData::ComputeNodeDirections() {
  const std::size_t n = Nodes.size();
  const std::size_t last = n - 1;
  const std::size_t d0 = static_cast<std::size_t>(Dimension[0]);
  auto P = [&](std::size_t i) { return Nodes[i].Position; };
  for (std::size_t i = 0; i < n; ++i) {
    const V3 u = i == 0 ? P(std::min<std::size_t>(1, last)) - P(0) : P(std::min(i + 1, last)) - P(i - 1);
    V3 v;
    if (i < d0) v = P(std::min(i + d0, last)) - P(i);
    else v = (i + d0 < n ? P(i + d0) : P(i)) - P(i - d0);
    Nodes[i].Direction = Unit(u.Cross(v));
  }
}

// Uses the middle of the first Dimension[1] nodes: nodes 1 and 2 together when it is 4, node 2
// alone when it is 5. ComputeNodeDirections has to have run before.
V3 CFlexiData::SheetNormal() const {
  const std::size_t d1 = static_cast<std::size_t>(Dimension[1]);
  const std::size_t m = d1 / 2;
  const V3 n = d1 % 2 == 0 ? Nodes[m].Direction + Nodes[m - 1].Direction : Nodes[(d1 - 1) / 2].Direction;
  return Unit(n);
}

void CFlexiData::ApplySpringForces() {
  for (const SSpring& s : Springs) {
    V3 e = Nodes[s.NodeIndex1].Position - Nodes[s.NodeIndex2].Position;
    const float L = e.Length();
    // Nodes at the same point leave e at zero, so the spring adds no force and nothing is divided
    // by 0.
    if (L != 0.0f) e /= L;
    // A spring stretched beyond five times its rest length sends the whole sheet back to rest and
    // adds no force itself. The springs after it are then measured at the rest positions.
    if (L > 5.0f * s.RestLength) {
      ResetToRestPose();
      continue;
    }
    // With rest length 10, length 12 and StretchK 50 the force is 100, pulling the two nodes
    // together; a spring shorter than its rest length pushes them apart.
    const V3 f = e * ((L - s.RestLength) * static_cast<float>(StretchK));
    Nodes[s.NodeIndex1].Force -= f;
    Nodes[s.NodeIndex2].Force += f;
  }
}

void CFlexiData::IntegrateNodes(float h, float amplitude, std::int32_t setting) {
  float k = 1.0f;
  // The amplitude is squared, so its sign does not matter here: amplitude 4 with setting 8 gives
  // 16 / 80 = 0.2. A setting of 0 switches the wave off and avoids the division.
  const float B = setting == 0 ? 0.0f : amplitude * amplitude / (10.0f * static_cast<float>(setting));
  const std::size_t d1 = static_cast<std::size_t>(Dimension[1]);
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    SMassNode& node = Nodes[i];
    CFlexiControl& c = *FlexiControl[i];
    CSpatial& o = *NodeObject(i);
    // A fixed node takes its position from its object, so moving that object drags the sheet along
    // through the springs.
    if (node.Mass == 0.0f) {
      node.PrePosition = node.Position;
      node.Position = o.WorldMatrix.GetTranslation();
      c.CaptureCurrentWorld();
      continue;
    }
    // A sine that lags by 0.2 per node index, so the wave travels through the sheet. Without wind
    // it is 0.
    const float wave = WindForce.Length() * 0.1f * std::sin(Angle - 0.2f * static_cast<float>(i));
    // The wind factor adds up from node to node by whole rows. With Dimension[1] = 3 and the first
    // three nodes fixed, nodes 3, 4, 5 and 6 get 2, 3, 4 and 6.
    if (IsUniformForce) k = 1.0f;
    else k += static_cast<float>(i / d1);
    // The mass cannot be 0 here, as such nodes were handled above. Gravity is divided by the mass
    // along with the other terms.
    const V3 acceleration =
        (node.Direction * (wave * k * B) + node.Force * 0.1f + Gravity + WindForce * (0.1f * k)) / node.Mass;
    const V3 q = node.Position;
    // Verlet step: the last displacement stands in for the velocity, and 0.97 damps the whole
    // move. A node that moved by 2 and feels no force moves by 1.94 next.
    node.Position = q + ((q - node.PrePosition) + acceleration * (h * h)) * 0.97f;
    node.PrePosition = q;
    // The capture brings in the object's rotation and has to come first, because it would
    // overwrite the simulated translation.
    c.CaptureCurrentWorld();
    c.WorldMatrix.SetTranslation(node.Position);
    V3 local = node.Position;
    PointToParentLocal(local, o.GetParent(), o.Inherited);
    c.Local.Translate = local;
  }
}

void CFlexiData::OrientNodes() {
  const std::size_t d1 = static_cast<std::size_t>(Dimension[1]);
  // The first Dimension[1] nodes have no node that far before them to point away from, so they
  // keep the captured rotation.
  for (std::size_t i = d1; i < Nodes.size(); ++i) {
    if (Nodes[i].Mass == 0.0f) continue;
    CFlexiControl& c = *FlexiControl[i];
    CSpatial& o = *NodeObject(i);
    const V3 a0 = Nodes[i].Position - Nodes[i - d1].Position;
    const V3 s0 = o.WorldRotate.Row(2);
    // The two cross products build a frame at right angles: row 0 points from node i - d1 to node
    // i, and row 2 stays as near as it can to the object's present row 2.
    const V3 b0 = s0.Cross(a0);
    const V3 c0 = a0.Cross(b0);
    const V3 s = Unit(s0), a = Unit(a0), b = Unit(b0), cc = Unit(c0);
    // When the link runs almost along the object's row 2, the cross product nearly vanishes and
    // gives no usable frame, so the captured rotation stays.
    if (!(std::fabs(1.0f - std::fabs(s.Dot(a))) > 0.001f)) continue;
    c.WorldRotate.SetRow(0, a);
    c.WorldRotate.SetRow(1, b);
    c.WorldRotate.SetRow(2, cc);
    const CSpatial* parent = o.GetParent();
    const M3 parentRotate = parent != nullptr ? parent->WorldRotate : M3::Identity();
    // The transpose undoes the parent's rotation, as it is the inverse of a pure rotation matrix.
    c.Local.Rotate = CQuaternion<float>::MakeFromMatrix3(c.WorldRotate * parentRotate.Transposed());
    // Rebuilds the world matrix from the local transform so that the two agree. It relies on
    // IntegrateNodes having already stored the new local translation.
    c.WorldMatrix = c.Local.GetMatrix();
    MultiplyByParentWorldMatrix(c.WorldMatrix, parent, o.Inherited);
  }
}

// ---------------------------------------------------------------- object protocol

Result CFlexiData::RemapReferences(const CloneMap& map) {
  QV_TRY(CTelra::RemapReferences(map));
  RemapList(FlexiControl, map);
  RemapList(FixedFlexiControl, map);
  // The controls compare the ends of this list with themselves, so a clone's list has to name the
  // cloned controls or none of them would start or step the data.
  RemapList(DynamicFlexiControl, map);
  return QV_OK;
}

Result CFlexiData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CFlexiData* t = BaseCopiedTarget<CTelra>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->TimeStep = TimeStep;
  t->LastTime = LastTime;
  t->NodeMass = NodeMass;
  t->StretchK = StretchK;
  t->ForceStep = ForceStep;
  t->Consistency = Consistency;
  t->ConsistencyOnRotate = ConsistencyOnRotate;
  t->Amplitude = Amplitude;
  t->IsUniformForce = IsUniformForce;
  t->WindForce = WindForce;
  t->Gravity = Gravity;
  t->Dimension = Dimension;
  t->CurrAmplitude = CurrAmplitude;
  t->Nodes = Nodes;
  t->FlexiControl = FlexiControl;
  t->Springs = Springs;
  t->FixedFlexiControl = FixedFlexiControl;
  t->DynamicFlexiControl = DynamicFlexiControl;
  t->Angle = Angle;
  // Makes the last dynamic control start the target from its objects, which replaces the copied
  // node positions and rest lengths.
  t->PositionReady = false;
  return QV_OK;
}

QV_LOAD_PARTS(CFlexiData, CTelra)

Result CFlexiData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, kSpringBytes));
  std::vector<SSpring> springs(count);
  for (SSpring& s : springs) QV_TRY(EachSpringField(s, [&](auto& f) { return ReadField(stream, f); }));

  // Without the stored matrix, InitFlexiMat keeps its initial value until StartFromObjects fills
  // it.
  const bool withMatrix = !legacy || v > 200;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, withMatrix ? kNodeBytes : kOlderNodeBytes));
  std::vector<SMassNode> nodes(count);
  for (SMassNode& n : nodes) QV_TRY(EachNodeField(n, withMatrix, [&](auto& f) { return ReadField(stream, f); }));

  const bool wideIds = !legacy || v > 201;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, wideIds ? 8 : 4));
  for (std::uint32_t i = 0; i < count; ++i)
    QV_TRY(wideIds ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));

  QV_TRY(EachSetting(*this, [&](auto& f) { return ReadField(stream, f); }));
  // The drawn shiver values are not stored. Lifting a phase between 0 and two turns past the limit
  // makes the first simulated step draw them.
  if (Angle < kFourPi) Angle += kFourPi;
  // The lists move in only after the settings have been read as well, so a failed read leaves the
  // old ones in place.
  Springs = std::move(springs);
  Nodes = std::move(nodes);
  // One empty place per stored reference, which ResolveReferences fills in the same order. count
  // still holds the number of controls from the last list read.
  FlexiControl.assign(count, nullptr);
  FixedFlexiControl.clear();
  DynamicFlexiControl.clear();
  PositionReady = false;
  return QV_OK;
}

Result CFlexiData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // Takes exactly one reference per entry, including those that resolve to null, so that later
  // references stay aligned. A null entry remains and makes CanSimulate fail.
  for (auto& entry : FlexiControl) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    auto* control = ObjectCast<CFlexiControl>(found);
    // An object of another class would be driven as a flexi control.
    if (found != nullptr && control == nullptr) return QV_E_BAD_DATA;
    entry = control;
  }
  // Needs the resolved controls. The fixed and dynamic lists are not stored but derived from the
  // masses.
  ClassifyControls();
  return QV_OK;
}

// Writes the newest layout, with node matrices, in the order in which LoadOwnPart reads it.
Result CFlexiData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Springs.size())));
  for (const SSpring& s : Springs) QV_TRY(EachSpringField(s, [&](const auto& f) { return WriteField(stream, f); }));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Nodes.size())));
  for (const SMassNode& n : Nodes) QV_TRY(EachNodeField(n, true, [&](const auto& f) { return WriteField(stream, f); }));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(FlexiControl.size())));
  for (const auto& c : FlexiControl) QV_TRY(WriteObjectReference(stream, c.Get()));
  return EachSetting(*this, [&](const auto& f) { return WriteField(stream, f); });
}

void CFlexiData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CFlexiData Member");
  v.EnterGroup();
  DescribeRecords(v, u"Spring Data", Springs, [&](SSpring& s) {
    v.MemberFloat(u"Length.Rest", &s.RestLength, false);
    v.MemberFloat(u"Spring Constant", &s.SpringConstant, false);
    v.MemberUInt(u"NodeIndex 1", &s.NodeIndex1, false);
    v.MemberUInt(u"NodeIndex 2", &s.NodeIndex2, false);
    v.MemberFloat(u"Length.Current", &s.CurrentLength, false);
  });
  DescribeRecords(v, u"MassNodeV2 Data", Nodes, [&](SMassNode& n) {
    v.MemberFloat(u"Mass", &n.Mass, false);
    // Passing the address of x relies on the vector being three packed floats, which the size
    // assertion at the top backs.
    v.MemberVector3(u"Position", &n.Position.x, false);
    v.MemberVector3(u"Direction", &n.Direction.x, false);
    v.MemberVector3(u"PrePosition", &n.PrePosition.x, false);
    v.MemberVector3(u"Velocity", &n.Velocity.x, false);
    v.MemberVector3(u"Force", &n.Force.x, false);
    ReportMatrix(v, u"InitFlexiMat", n.InitFlexiMat);
  });
  DescribeControlList(v, u"FlexiControl", FlexiControl);
  v.MemberFloat(u"TimeStep", &TimeStep, false);
  v.MemberInt(u"NodeMass", &NodeMass, false);
  v.MemberInt(u"StretchK", &StretchK, false);
  v.MemberInt(u"ForceStep", &ForceStep, false);
  v.MemberInt(u"Consistency", &Consistency, false);
  v.MemberInt(u"ConsistencyOnRotate", &ConsistencyOnRotate, false);
  v.MemberInt(u"Amplitude", &Amplitude, false);
  v.MemberFloat(u"Angle", &Angle, false);
  v.MemberBool(u"IsUniformForce", &IsUniformForce, false);
  v.MemberVector3(u"WindForce", &WindForce.x, false);
  v.MemberVector3(u"Gravity", &Gravity.x, false);
  DescribeRecords(v, u"Dimension", Dimension, [&](std::int32_t& d) { v.MemberInt(u"", &d, false); });
  v.MemberFloat(u"LastTime", &LastTime, true);
  v.MemberFloat(u"CurrAmplitude", &CurrAmplitude, true);
  v.MemberVector3(u"LastAngle", &LastAngle.x, true);
  DescribeControlList(v, u"Fixed FlexiControl", FixedFlexiControl);
  DescribeControlList(v, u"Dynamic FlexiControl", DynamicFlexiControl);
  // Amplitude and ForceStep appear twice as labels: above for the integer settings, here for the
  // values drawn from them.
  v.MemberFloat(u"Amplitude", &RuntimeAmplitude, true);
  v.MemberFloat(u"ForceStep", &RuntimeForceStep, true);
  v.MemberFloat(u"OldAmplitude", &OldAmplitude, true);
  v.MemberFloat(u"OldForceStep", &OldForceStep, true);
  v.MemberFloat(u"CurrForceStep", &CurrForceStep, true);
  v.MemberFloat(u"Base", &Base, true);
  v.MemberFloat(u"Offset", &Offset, true);
  v.MemberBool(u"ShiverForward", &ShiverForward, false);
  v.MemberBool(u"PositionReady", &PositionReady, true);
  v.LeaveGroup();
  CTelra::DescribeMembers(v);
}

// The base class already counts its own part of the object, so only the difference is added. The
// lists count by their size, not by their reserved capacity.
std::uint64_t CFlexiData::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CFlexiData) - sizeof(CTelra) + Springs.size() * sizeof(SSpring) +
         Nodes.size() * sizeof(SMassNode) +
         (FlexiControl.size() + FixedFlexiControl.size() + DynamicFlexiControl.size()) *
             sizeof(CWatchedPointer<CFlexiControl>);
}

}  // namespace QV
