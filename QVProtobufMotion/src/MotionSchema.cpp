#include "qv/protobufmotion/MotionSchema.h"

#include <google/protobuf/descriptor.h>

#include "basedatainfo.pb.h"

namespace QV {

void RegisterMotionSchema() {
  static const bool registered = [] {
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    // The root message's descriptor pulls the whole file into the pool.
    return QVProto::QVMotionData::descriptor() != nullptr;
  }();
  (void)registered;
}

bool IsMotionSchemaRegistered() {
  return google::protobuf::DescriptorPool::generated_pool()->FindFileByName("basedatainfo.proto") != nullptr;
}

}  // namespace QV
