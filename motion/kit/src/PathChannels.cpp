/*
 * Gives an object a path control with a transform offset channel beneath it, and finds or empties
 * the two. The offset hangs on the path control, not on the object, so it is reached by finding
 * the path first and then taking that path's control.
 */
#include "qv/motion/PathChannels.h"

#include "qv/effects/PathControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

#include <new>

namespace QV {
namespace {

CPathControl* FindPathControl(const CTelra* object) {
  return static_cast<CPathControl*>(FindChannel(object, nullptr, rtti::CPathControl));
}

// Rotation and translation only for cameras and for the node kinds that
// are placed without scale.
std::int32_t OffsetRtsFlag(const CSpatial& object) {
  if (object.GetRtti().ClassId == rtti::CCamera.ClassId) return RT_ONLY;
  if (object.GetRtti().ClassId == rtti::CNode.ClassId) {
    // Only the top byte of the CustomID decides: 0x04000102 gets RT_ONLY, while 0x03000102 falls
    // through to RTS_ALL.
    switch (static_cast<const CNode&>(object).CustomID & 0xFF000000u) {
      case 0x01000000u:
      case 0x04000000u:
      case 0x08000000u:
      case 0x09000000u:
      case 0x12000000u:
        return RT_ONLY;
      default:
        break;
    }
  }
  return RTS_ALL;
}

}  // namespace

Result EnsurePathChannelOffset(CSpatial* object) {
  if (object == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  // An existing path control ends the call, whether or not it carries an offset.
  if (FindPathControl(object) != nullptr) return QV_NOTHING;
  CPointer<CPathControl> path(new (std::nothrow) CPathControl);
  if (!path) return QV_E_OUT_OF_MEMORY;
  QV_TRY(object->AddControl(path.Get()));
  QV_TRY(ReorderTransformChannels(object));
  QV_TRY(AddPathOffsetChannel(*path, OffsetRtsFlag(*object)));
  return QV_OK;
}

Result AddPathOffsetChannel(CPathControl& path, std::int32_t rtsFlag) {
  // Whatever control the path already holds counts as its offset, so a second call does not stack
  // another one.
  if (path.GetControl() != nullptr) return QV_NOTHING;
  CPointer<CPluginRTSControl> offset(new (std::nothrow) CPluginRTSControl);
  if (!offset) return QV_E_OUT_OF_MEMORY;
  QV_TRY(offset->CreatePluginControl(nullptr, rtsFlag));
  offset->SlaveMode = SM_IDENTITY_LOCAL;
  offset->SetModified(true);
  offset->SetName(u"PathChannelOffset");
  // A single identity key at time 0 lets the offset start out changing nothing.
  QV_TRY(offset->SetKeyAt(0, CTransform<float>::Identity(), TT_NONE, 50.0f));
  QV_TRY(path.AddControl(offset.Get()));
  // Done after AddControl so that the cleared target is the last value set.
  QV_TRY(offset->SetControlledObject(nullptr));
  // Bound last, so a failure in the steps above returns before any callback is bound.
  path.BindOffsetCallback();
  return QV_OK;
}

// The output is null on every failure; a missing path and a path without a control give the same
// answer.
Result GetPathControlTarget(const CTelra* object, CControl*& out) {
  out = nullptr;
  const CPathControl* path = FindPathControl(object);
  if (path == nullptr) return QV_E_BAD_DATA;
  out = path->GetControl();
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Having no path is not an error here, whereas ClearPathOffsetKeys fails in that case because it
// goes through GetPathControlTarget.
Result ClearPathKeys(CTelra* object) {
  CPathControl* path = FindPathControl(object);
  if (path == nullptr) return QV_NOTHING;
  return path->RemoveAllKeys();
}

Result ClearPathOffsetKeys(CTelra* object) {
  CControl* head = nullptr;
  QV_TRY(GetPathControlTarget(object, head));
  auto* offset = ObjectCast<CPluginRTSControl>(head);
  if (offset == nullptr) return QV_E_BAD_DATA;
  return offset->RemoveAllKeys();
}

}  // namespace QV
