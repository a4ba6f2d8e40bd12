/*
 * Creates the process-wide objects: it registers the class catalogue and motion schema, builds the
 * expression tables and reserves room in the answer buffers.
 */
#include "qv/sdk/LoadTime.h"

#include "qv/object/Rtti.h"
#include "qv/progress/Progress.h"
#include "qv/protobufmotion/MotionSchema.h"
#include "qv/sdk/ExpressionTables.h"

namespace QVSdk {

AnswerBuffers::AnswerBuffers() {
  for (std::string* buffer : {&allJointsInfo, &savedJointsInfo, &jointInfo, &rotation, &progressIdInfo})
    buffer->reserve(4096);
}

LoadTimeObjects::LoadTimeObjects()
    : catalogueRegistered((QV::RegisterClassCatalogue(), true)),
      progressSteps(&QV::ProgressStepTable()),
      motionSchemaRegistered((QV::RegisterMotionSchema(), true)),
      textureGamma{{0, 2.2f}, {1, 1.0f}},
      validateKitSettings(&QV::GetValidateKitKZ8InternalSettings()),
      expressionNames(BuildExpressionNames()),
      expressionCategories(BuildExpressionCategories()),
      altExpressionNames(BuildAltExpressionNames()),
      altExpressionCategories(BuildAltExpressionCategories()) {}

LoadTimeObjects& Library() {
  // Built on the first call and shared by later ones; the language makes concurrent first calls
  // wait for the one construction.
  static LoadTimeObjects objects;
  return objects;
}

}  // namespace QVSdk
