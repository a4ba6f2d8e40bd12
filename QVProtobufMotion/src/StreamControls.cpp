// The engine controls of a layered motion's control records: transform
// controls for the bones, effector controls for the root.
#include <cmath>
#include <new>

#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/opentelra/ClassFactory.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/protobufmotion/ProtobufMotionCoreImp.h"
#include "StreamDataBlocks.h"

namespace QV {

namespace {

using ClipKeyMessage = QVProto::MMotionWithLayerKey_MControlBase_MClipKey;
using ChannelKeyMessage = QVProto::MMotionWithLayerKey_MControlBase_MChannelKey;

void SetControlName(CControl& control, const ControlMessage& m) { control.SetName(Utf8ToWide(m.controlname())); }

// Halves away from zero, as the transition range has always been rounded.
QVTime RoundRange(float range) { return static_cast<QVTime>(std::lround(range)); }

// Turns a failed allocation into an error code, so callers can use the control without a further
// null check.
template <class T>
Result MakeControl(CPointer<T>& out) {
  out.Reset(new (std::nothrow) T);
  return out ? QV_OK : QV_E_OUT_OF_MEMORY;
}

}  // namespace

// Copies control records into engine controls, one Fill method per kind. Nested records go back
// through the Create methods of the core, which make a new builder for each level, so a control
// tree is built by recursion, children before they are attached to their parent. Fill methods stop
// at the first error they pass on, and what was set up to then stays in the control.
class CStreamControlBuilder {
 public:
  explicit CStreamControlBuilder(CProtobufMotionCoreImp& imp) : Imp(imp) {}

  Result FillKeyframeControl(CKeyframeControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    std::vector<CRtsKey> keys;
    keys.reserve(static_cast<std::size_t>(m.keys_size()));
    for (const auto& k : m.keys()) {
      CRtsKey key;
      // Transform keys use KeyTimeToTicks, whereas the sticky keys below use ToTicks. In the
      // flattened tree of a 2.0 file a key time of 500 thus becomes 3000 and a sticky time of 500
      // stays 500.
      key.Time = Imp.KeyTimeToTicks(k.keytime());
      key.TransitionType = k.transitiontype();
      key.TransitionStrength = k.transitionstrength();
      key.Value = ReadRtsRecord(k);
      keys.push_back(key);
    }
    // Sticky keys go in first, so one that fails ends the fill before any transform key is set.
    for (const auto& s : m.stickykeys().keys()) QV_TRY(control.SetStickyKey(Imp.ToTicks(s.time()), s.stickykeyenable()));
    for (const CRtsKey& key : keys) QV_TRY(control.SetKey(key));
    return QV_OK;
  }

  // The members that transform and effector clip keys share.
  template <class Key>
  void ReadClipPlacement(Key& key, const ClipKeyMessage& c) const {
    // Start and length go through the same conversion, so a clip keeps its proportions whichever
    // unit the file uses.
    key.Time = Imp.ToTicks(c.strattime());
    key.Length = Imp.ToTicks(c.length());
    key.Frequency = c.frequency();
    key.LoopCount = c.loopcountf();
    key.Reverse = c.reverse();
    key.ClipID = c.clipid();
    key.TimeWarpType = c.timewarptype();
    key.TimeWarpStrength = c.timewarpstrength();
  }

  Result FillRtsClipControl(CRTSClipControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    for (const ClipKeyMessage& c : m.clipkey()) {
      CClipKey key;
      ReadClipPlacement(key, c);
      // The range is rounded but not converted to ticks: 2.5 becomes 3 and -2.5 becomes -3.
      key.TransitionRange = RoundRange(c.transitionrange());
      key.TransitionType = c.transitiontype();
      key.TransitionStrength = c.transitionstrength();
      (void)control.SetClipKey(key);
    }
    for (const ControlMessage& child : m.childcontrol()) {
      CPointer<CControl> made;
      // A child may itself be a clip or layer control. One of an unsupported type ends the fill,
      // and the clips added before it remain. On success made is set, so it can be dereferenced
      // without a check.
      QV_TRY(Imp.CreateTransformControl(child, made));
      SetSlaveMode(*made, child);
      QV_TRY(control.AddClip(made.Get(), false));
    }
    return QV_OK;
  }

  // Pairs child k with channelkey(k) and stops at the shorter list: with three children and two
  // channel entries, layers 0 and 1 get weight keys and layer 2 gets none.
  Result FillRtsLayerControl(CRTSLayerControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    for (const ControlMessage& child : m.childcontrol()) {
      CPointer<CControl> made;
      QV_TRY(Imp.CreateTransformControl(child, made));
      // InsertLayer takes a CRTSControl, so a child of another class ends the fill as bad data
      // instead of being skipped.
      auto* layer = dynamic_cast<CRTSControl*>(made.Get());
      if (!layer) return QV_E_BAD_DATA;
      QV_TRY(control.InsertLayer(layer));
      SetSlaveMode(*made, child);
    }
    // A layer without its ChannelKey entry keeps no weight keys.
    for (int k = 0; k < m.childcontrol_size() && k < m.channelkey_size(); ++k)
      for (const auto& key : m.channelkey(k).layerkey())
        (void)control.SetLayerWeightConstraintKey(static_cast<std::size_t>(k), Imp.ToTicks(key.keytime()),
                                                  key.weight(), key.constraint(), key.transitiontype());
    return AttachUserWeights(control, control.WeightSource, m);
  }

  // The user weight curves of a layer control: a single-weight key control
  // with one channel per entry in the layer control's chain, and the layer
  // control's weights linked to it.
  template <class Link>
  Result AttachUserWeights(CControl& control, Link& weightLink, const ControlMessage& m) {
    // Without user curves the link field keeps its value and no control is added.
    if (m.userlayerweightkey_size() == 0) return QV_OK;
    CPointer<CSingleWeightKeyControl> weights;
    QV_TRY(MakeControl(weights));
    (void)FillUserLayerWeightControl(*weights, m);
    // The link is a template parameter because the two layer controls keep it in different
    // members, WeightSource and WeightLinkMode.
    weightLink = 1;
    control.SetModified(true);
    return control.AddControl(weights.Get());
  }

  Result FillUserLayerWeightControl(CSingleWeightKeyControl& weights, const ControlMessage& m) {
    for (int i = 0; i < m.userlayerweightkey_size(); ++i) {
      // An entry without keys still gets its channel, which keeps channel i matched to entry i. If
      // entry 1 of three is empty, the keys of entry 2 still land in channel 2.
      QV_TRY(weights.AddWeightChannel());
      for (const auto& key : m.userlayerweightkey(i).layerkey()) {
        CPointer<CSingleWeightKeyControl::Curve> curve = weights.GetChannelCurve(static_cast<std::size_t>(i));
        if (!curve) return QV_E_INVALID_ARG;
        QV_TRY(SetChannelValueAtTime(*curve, Imp.ToTicks(key.keytime()), key.weight(), -1));
      }
    }
    return QV_OK;
  }

  Result FillPluginControl(CPluginRTSControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    const auto& plugin = m.plugincontrol();
    const CClassDesc* desc = CClassFactory::Instance().GetClassDescByIDString(AnsiToWide(plugin.classname()));
    (void)control.CreatePluginControl(desc, plugin.flag());
    // Without a plugin object the control keeps its name and the fill still succeeds. With one,
    // the order counts: control data, then the data block, then the key times and channel curves
    // derived from them.
    if (const std::shared_ptr<ZT::RTransformControl>& object = control.GetPluginObject()) {
      LoadFromControlData(object.get(), plugin.controldata());
      if (object->GetData()) QV_TRY(ApplyDataBlock(object->GetData(), plugin.datablock()));
      // The object's working state follows its restored block.
      (void)object->RebuildKeyTimes();
      (void)control.BuildChannelCurves();
    }
    return QV_OK;
  }

  // Makes the child effectors in list order and hands each to take, which decides how the parent
  // stores it. The first failure, from the making or from take, ends the walk.
  Result FillEffectorChildren(const ControlMessage& m, const std::function<Result(CEffectorBaseControl*)>& take) {
    for (const ControlMessage& child : m.childcontrol()) {
      CPointer<CControl> made;
      QV_TRY(Imp.CreateEffectorControlFromStream(child, made));
      auto* effector = made && made->IsKindOf(rtti::CEffectorBaseControl)
                           ? static_cast<CEffectorBaseControl*>(made.Get())
                           : nullptr;
      // CreateEffectorControlFromStream reports success with a null result for a type it does not
      // know, so that case is caught here too.
      if (!effector) return QV_E_BAD_DATA;
      QV_TRY(take(effector));
    }
    return QV_OK;
  }

  Result FillEffectorControl(CEffectorControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    // Slots follow the order of the children, the first going to slot 0.
    std::uint32_t slot = 0;
    return FillEffectorChildren(m, [&](CEffectorBaseControl* effector) {
      return control.SetEffectorControl(slot++, CPointer<CEffectorBaseControl>(effector));
    });
  }

  // Common start of the clip, layer and key effectors. The record's slavemode is stored as
  // ReferenceMode here, so parents need not set it again on their children.
  void StartEffector(CEffectorBaseControl& control, const ControlMessage& m) {
    SetControlName(control, m);
    control.ReferenceMode = m.slavemode();
    control.SetModified(true);
  }

  Result FillEffectorClipControl(CEffectorClipControl& control, const ControlMessage& m) {
    StartEffector(control, m);
    for (const ClipKeyMessage& c : m.clipkey()) {
      // Takes just the shared placement; the transition settings of the record are read for
      // transform clips alone.
      CMotionClipKey key;
      ReadClipPlacement(key, c);
      (void)control.SetMotionClipKey(key);
    }
    return FillEffectorChildren(m, [&](CEffectorBaseControl* effector) { return control.AddClip(effector, false); });
  }

  Result FillEffectorLayerControl(CEffectorLayerControl& control, const ControlMessage& m) {
    StartEffector(control, m);
    QV_TRY(FillEffectorChildren(m, [&](CEffectorBaseControl* effector) { return control.InsertLayer(effector); }));
    for (int k = 0; k < m.childcontrol_size() && k < m.channelkey_size(); ++k) {
      // Guards the index below in case the control holds fewer weights than the record has
      // children.
      if (static_cast<std::size_t>(k) >= control.ChannelWeights.size()) break;
      for (const auto& key : m.channelkey(k).layerkey()) {
        // One weight is held per channel, so a later key replaces an earlier one: keys of 0.2 and
        // 0.7 leave 0.7. The key times are not used here.
        control.ChannelWeights[static_cast<std::size_t>(k)] = key.weight();
        control.SetModified(true);
      }
    }
    return AttachUserWeights(control, control.WeightLinkMode, m);
  }

  Result FillEffectorKeyControl(CEffectorKeyControl& control, const ControlMessage& m) {
    StartEffector(control, m);
    // The data block is applied in place to the compound data the control already has; without
    // any, the block is passed over.
    if (control.GetCompoundData()) QV_TRY(ApplyDataBlock(control.GetCompoundData(), m.effectorkeycontrol().datablock()));
    return QV_OK;
  }

 private:
  // Controls that are not CRTSControl have no SlaveMode to set and are just marked as modified.
  static void SetSlaveMode(CControl& control, const ControlMessage& m) {
    if (auto* rts = dynamic_cast<CRTSControl*>(&control)) rts->SlaveMode = m.slavemode();
    control.SetModified(true);
  }

  // Gives access to the time conversions and the Create methods. It is a plain reference, so a
  // builder must not outlive the core it was made with.
  CProtobufMotionCoreImp& Imp;
};

namespace {

// Fails just when the allocation does. The outcome of fill is dropped, so a caller cannot tell a
// partly filled control from a complete one.
template <class T, class Fill>
Result MakeAndFill(CPointer<CControl>& out, Fill&& fill) {
  CPointer<T> control;
  QV_TRY(MakeControl(control));
  (void)fill(*control);  // a control whose fill stopped early keeps what it holds
  // Gives out its own reference before the local one is released on return.
  out.Reset(control.Get());
  return QV_OK;
}

}  // namespace

// Handles control types 0 to 3. Another type is an error and leaves out as it was, unlike the
// effector version below.
Result CProtobufMotionCoreImp::CreateTransformControl(const ControlMessage& m, CPointer<CControl>& out) {
  CStreamControlBuilder b(*this);
  switch (m.controltype()) {
    case 0: return MakeAndFill<CKeyframeControl>(out, [&](auto& c) { return b.FillKeyframeControl(c, m); });
    case 1: return MakeAndFill<CRTSClipControl>(out, [&](auto& c) { return b.FillRtsClipControl(c, m); });
    case 2: return MakeAndFill<CRTSLayerControl>(out, [&](auto& c) { return b.FillRtsLayerControl(c, m); });
    case 3: return MakeAndFill<CPluginRTSControl>(out, [&](auto& c) { return b.FillPluginControl(c, m); });
    default: return QV_E_NOT_SUPPORTED;
  }
}

// Handles control types 4 to 7. Another type gives a null control with success, which the bone
// builder skips and FillEffectorChildren rejects, so callers must test the pointer as well as the
// result.
Result CProtobufMotionCoreImp::CreateEffectorControlFromStream(const ControlMessage& m, CPointer<CControl>& out) {
  CStreamControlBuilder b(*this);
  switch (m.controltype()) {
    case 4: return MakeAndFill<CEffectorControl>(out, [&](auto& c) { return b.FillEffectorControl(c, m); });
    case 5: return MakeAndFill<CEffectorClipControl>(out, [&](auto& c) { return b.FillEffectorClipControl(c, m); });
    case 6: return MakeAndFill<CEffectorLayerControl>(out, [&](auto& c) { return b.FillEffectorLayerControl(c, m); });
    case 7: {
      CPointer<CEffectorKeyControl> control;
      // Key effectors come from a factory function instead of plain new, so MakeAndFill does not
      // fit. The pointer is tested even after success, and a fill that stops early is accepted as
      // for the other types.
      QV_TRY(CreateEffectorKeyControl(control));
      if (!control) return QV_E_OUT_OF_MEMORY;
      (void)b.FillEffectorKeyControl(*control, m);
      out.Reset(control.Get());
      return QV_OK;
    }
    default: out.Reset(); return QV_OK;
  }
}

}  // namespace QV
