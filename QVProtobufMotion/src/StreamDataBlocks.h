// Restores plug-in objects and data blocks from the bytes and the data-block
// trees of a motion stream.
//
// The stream's tree mirrors our attribute blocks: a CCompoundData is a
// compound whose item id is its own id and whose children are its
// attributes, by key. An attribute with one member curve is an element whose
// value object is that curve; one with a curve per component is a compound
// (item id its key) of elements, one per component (item ids 0, 1, 2).
#pragma once

#include <memory>
#include <string>

#include "basedatainfo.pb.h"
#include "qv/foundation/Result.h"
#include "qv/opentelra/PluginControl.h"

namespace QV {

using DataBlockMessage = QVProto::MMotionWithLayerKey_MControlBase_MDataBlock;

// 0x80000000 when a message of the other kind names another item id than
// its target; a target of a kind this tree does not know is left alone.
Result ApplyDataBlock(const std::shared_ptr<ZT::RDataBlock>& target, const DataBlockMessage& message);

// Loads the object's state from chunk bytes; nothing is reported.
void LoadFromControlData(ZT::RControl* object, const std::string& bytes);

}  // namespace QV
