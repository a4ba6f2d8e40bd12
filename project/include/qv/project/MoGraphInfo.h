// Motion-graph information kept with an object: a list of time keys, each
// naming a graph and a motion and holding the root transform of that
// motion. Nothing here reads or edits the keys; the record is carried from
// file to file: loaded, copied, cloned, shown and saved.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

// One motion-graph key: the time, the graph and motion names, the motion's
// number and its root transform.
class CMoGraphInfoKey : public TKeyRecord<CMoGraphInfoKey, CTimeKey, rtti::CMoGraphInfoCInfoKey> {
 public:
  static const TFieldTable<CMoGraphInfoKey>& Fields();
  // The time, the two names, the number (shown as "Motion Name" as well),
  // the root transform and the time once more.
  void DescribeMembers(IMemberVisitor& visitor) override;

  WString GraphName;
  WString MotionName;
  std::int32_t MotionNumber = 0;
  CTransform<float> RootTransform = CTransform<float>::Identity();
};

class CMoGraphInfo : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CMoGraphInfo)
  using CInfoKey = CMoGraphInfoKey;
  CMoGraphInfo() = default;
  CMoGraphInfo(const CMoGraphInfo& other) = default;
  static Result Create(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  // A u32 count and the keys. A count of 0 leaves the list as it was;
  // otherwise the list becomes that many fresh keys, read in order, and the
  // first failing key stops the reading (the keys after it stay default).
  Result ReadInfoKeys(CIoStream& stream);

  // In the order stored; nothing sorts them.
  std::vector<CInfoKey> InfoKeys;
};

}  // namespace QV
