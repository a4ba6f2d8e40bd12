// The data controls that drive a selector node over time: which child it
// shows and from when (selection keys, with a bit mask), its opacity
// (eased keys) and its layer (step keys with an optional relative-layer
// list), and the clip controls that play selection or layer controls one
// after another. A control whose controlled object is not a selector node
// writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/datacontrols/ControlRecords.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/object/Protocol.h"
#include "qv/scene/SelNode.h"

namespace QV {

// A key record shown inside an opened group of its own.
template <class Derived, class Base, const CRtti& Record>
class TOpenedKeyRecord : public TKeyRecord<Derived, Base, Record> {
 public:
  using TKeyRecord<Derived, Base, Record>::TKeyRecord;
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.EnterGroup();
    TKeyRecord<Derived, Base, Record>::DescribeMembers(visitor);
    visitor.LeaveGroup();
  }
};

// The controlled object of `control` when it is a selector node.
inline CSelNode* ControlledSelNode(const CControl& control) {
  return ObjectCast<CSelNode>(control.GetControlledObject());
}

// Winning rule of step-keyed layers among competing controls: the control
// whose key in force began latest wins, a tie going to the strictly higher
// priority. `keyTime` is the start of this control's key in force.
int ClaimPriority(QVTime keyTime, float priority, QVTime& bestStart, QVTime& end, float& bestPriority);

// ---------------------------------------------------------------- selection

class CNodeSelControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeSelControl)

  class CSelKey : public TOpenedKeyRecord<CSelKey, CTimeKey, rtti::CNodeSelControlCSelKey> {
   public:
    CSelKey() = default;
    CSelKey(QVTime time, std::int32_t sel) : Sel(sel) { Time = time; }
    static const TFieldTable<CSelKey>& Fields();

    std::int32_t Sel = 0;  // the child id to show; negative shows none
  };

  CNodeSelControl() = default;
  CNodeSelControl(const CNodeSelControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool IsDefinedAt(QVTime time) const override { return !Keys.empty() && time >= Keys.front().Time; }
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint32_t Mask = 0;       // the bits of the selection the keys set
  std::uint32_t LastIndex = 0;  // search hint, not stored
  std::vector<CSelKey> Keys;    // sorted by Time
};

// ---------------------------------------------------------------- opacity

class CNodeAttributeControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeAttributeControl)

  class CAttributeKey : public TOpenedKeyRecord<CAttributeKey, CTransitionKey, rtti::CNodeAttributeControlCAttributeKey> {
   public:
    CAttributeKey() = default;
    CAttributeKey(QVTime time, float opacity, std::int32_t type = TT_LINEAR) : Opacity(opacity) {
      Time = time;
      TransitionType = type;
    }
    static const TFieldTable<CAttributeKey>& Fields();

    float Opacity = 1.0f;
  };

  CNodeAttributeControl() = default;
  CNodeAttributeControl(const CNodeAttributeControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  // Writes the opacity into the selector node's "OpacityFactor".
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : std::max<QVTime>(0, Keys.back().Time); }

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint32_t LastIndex = 0;  // search hint, not stored
  float Opacity = 1.0f;         // the last evaluation's value, not stored
  std::vector<CAttributeKey> Keys;
};

// ---------------------------------------------------------------- layer

class CNodeLayerControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLayerControl)

  class CLayerKey : public CTimeKey {
   public:
    CLayerKey() = default;
    CLayerKey(QVTime time, std::uint32_t layer, std::vector<std::uint32_t> relative = {})
        : CTimeKey(time), Layer(layer), RelativeLayer(std::move(relative)) {}
    QV_SIMPLE_RECORD(rtti::CNodeLayerControlCLayerKey)
    std::uint32_t GetDiskSize() const override { return 28 + 4 * static_cast<std::uint32_t>(RelativeLayer.size()); }

    std::uint32_t Layer = 0;
    std::vector<std::uint32_t> RelativeLayer;  // replaces the node's list when not empty
  };

  CNodeLayerControl() = default;
  CNodeLayerControl(const CNodeLayerControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool IsDefinedAt(QVTime time) const override;
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::uint32_t LastIndex = 0;  // search hint, not stored
  std::vector<CLayerKey> Keys;  // sorted by Time
};

// ---------------------------------------------------------------- clips

// The data clip control applied to a selector node: stored as the data
// clip control's record; older streams follow it with the class's own
// version chunk.
class CSelNodeClipControl : public CDataClipControl {
 public:
  CSelNodeClipControl() = default;
  CSelNodeClipControl(const CSelNodeClipControl& other) = default;

  QV_PROTOCOL(Load, LoadLegacy, Describe)

 protected:
  // A copy onto a control of this class only.
  Result CopyToSameClass(CBase* target, std::vector<CPointer<CBase>>& displaced) const;
  // The clip's evaluation; the selector node when it answered and this
  // control is active and bound to one.
  CSelNode* EvaluateClip(QVTime time, Result& clip);
};

// Plays clips of selection controls and turns the clip-relative "SelTime"
// into the node's time; without a clip in force the selection is reset.
class CNodeSelDataClipControl : public CSelNodeClipControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeSelDataClipControl)
  CNodeSelDataClipControl() = default;
  CNodeSelDataClipControl(const CNodeSelDataClipControl& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone, CopyTo)
};

// Plays clips of layer controls; without a clip in force the node's
// run-time layer goes back to its stored layer.
class CNodeLayerClipControl : public CSelNodeClipControl {
 public:
  QV_DECLARE_RTTI(rtti::CNodeLayerClipControl)
  CNodeLayerClipControl() = default;
  CNodeLayerClipControl(const CNodeLayerClipControl& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);
  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(CopyClone, CopyTo)
};

}  // namespace QV
