// The motion stream schema ("basedatainfo.proto", package QVProto).
#pragma once

namespace QV {

// Registers the schema with the protobuf runtime's generated pool and checks
// that the linked runtime fits the generated classes. Runs once, at load;
// later calls do nothing.
void RegisterMotionSchema();

// Whether the schema's file is in the runtime's generated pool.
bool IsMotionSchemaRegistered();

}  // namespace QV
