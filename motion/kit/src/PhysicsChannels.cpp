/*
 * Clears or gathers data clips on the physics channels of an object: the rigid-state channel of
 * its body and the channels of the body's rope constraints. Each operation first finds the physics
 * body, then the channel below it, and then works on that channel's clips within the given range.
 * A step that fails ends the operation with that step's result.
 */
#include "qv/motion/PhysicsChannels.h"

#include "qv/datacontrols/DataClipControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

CDataClipControl* AsDataClip(CControl* c) { return ObjectCast<CDataClipControl>(c); }

// The physics body of an object, which must be a world object.
Result BodyOf(CBase* object, CPhysicsBody*& body) {
  body = nullptr;
  auto* telra = ObjectCast<CTelra>(object);
  if (telra == nullptr) return QV_E_INVALID_ARG;
  return FindPhysicsBodyControl(telra, body);
}

}  // namespace

// The output is reset to null when nothing is found, and a null object counts as a missing
// control.
Result FindPhysicsBodyControl(const CTelra* object, CPhysicsBody*& out) {
  out = object != nullptr ? ObjectCast<CPhysicsBody>(FindControlOfKind(object, rtti::CPhysicsBody)) : nullptr;
  return out != nullptr ? QV_OK : QV_E_CONTROL_MISSING;
}

Result CollectRopeEntries(const CPhysicsBody& body, std::vector<CBaseConstraint*>& out) {
  // Entries that are empty or of another constraint type are passed over; ropes are appended to
  // what the caller's vector already holds.
  for (std::uint64_t i = 0; i < body.ConstraintList.size(); ++i)
    if (auto* c = ObjectCast<CBaseConstraint>(body.GetData(i)); c != nullptr && c->ConstraintType == RCT_Rope)
      out.push_back(c);
  return QV_OK;
}

Result ClearRigidStateClipsInRange(CBase* object, const SClipRange& range) {
  if (auto* node = ObjectCast<CNode>(object)) {
    const std::uint32_t category = node->GetCustomIdCategory();
    // These categories succeed untouched before the body is looked up, so lacking a body is no
    // error for them. An object that is no CNode skips this test and goes straight to the lookup.
    if (category == 0x04000000u || category == 0x08000000u || category == 0x0A000000u || category == 0x0E000000u)
      return QV_OK;
  }
  CPhysicsBody* body = nullptr;
  QV_TRY(BodyOf(object, body));
  CControl* channel = nullptr;
  QV_TRY(FindRigidStateChannel(body, channel));
  return RemoveDataClipsInRange(*AsDataClip(channel), range);
}

Result ClearRopeConstraintClipsInRange(CBase* object, const SClipRange& range) {
  CPhysicsBody* body = nullptr;
  QV_TRY(BodyOf(object, body));
  std::vector<CBaseConstraint*> ropes;
  QV_TRY(CollectRopeEntries(*body, ropes));
  // Ropes are handled one after another without undo: if the second of three has no channel, the
  // first is already cleared and the third is not touched. A body without ropes simply succeeds.
  for (CBaseConstraint* rope : ropes) {
    CControl* channel = nullptr;
    QV_TRY(FindRopeConstraintChannel(rope, channel));
    QV_TRY(RemoveDataClipsInRange(*AsDataClip(channel), range));
  }
  return QV_OK;
}

Result GatherRigidStateClipLinks(CBase* object, const SClipRange& range, SClipLinks& out) {
  auto* node = ObjectCast<CNode>(object);
  if (node == nullptr) return QV_NOTHING;
  const std::uint32_t category = node->GetCustomIdCategory();
  // Nodes outside these two categories answer QV_NOTHING; for those inside, a missing body or
  // channel is a failure.
  if (category != 0x02000000u && category != 0x03000000u) return QV_NOTHING;
  CPhysicsBody* body = nullptr;
  QV_TRY(FindPhysicsBodyControl(node, body));
  CControl* channel = nullptr;
  QV_TRY(FindRigidStateChannel(body, channel));
  return CollectDataClipLinks(*AsDataClip(channel), range, false, out);
}

}  // namespace QV
