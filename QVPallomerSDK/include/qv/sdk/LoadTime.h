// The library's process-wide objects, built in this order when the library is
// loaded and destroyed in the reverse order when it is unloaded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/InternalSettings.h"
#include "qv/sdk/ResultTable.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

// The last answer of each text export; the two rotation conversions share one.
// Each starts empty with room for a typical answer, and never gives its
// storage back.
struct AnswerBuffers {
  AnswerBuffers();

  std::string allJointsInfo;
  std::string savedJointsInfo;
  std::string jointInfo;
  std::string rotation;
  std::string progressIdInfo;
};

// Built after the class catalogue's registration, which the constructor runs
// first.
struct LoadTimeObjects {
  LoadTimeObjects();

  bool catalogueRegistered;
  const std::map<int, QV::WString>* progressSteps;
  bool motionSchemaRegistered;  // the motion stream schema is in the protobuf runtime's pool
  SdkGlobalState state;
  AnswerBuffers buffers;
  ExportResultTable results;
  std::map<int, float> textureGamma;  // gamma written into texture images on export
  QV::CValidateKitKZ8InternalSettings* validateKitSettings;  // read by the content converter
  std::vector<QV::WString> expressionNames;
  std::map<int, QV::WString> expressionCategories;
  std::vector<QV::WString> altExpressionNames;
  std::map<int, QV::WString> altExpressionCategories;
};

// Built on first use; the shared library uses it while it loads.
LoadTimeObjects& Library();

inline SdkGlobalState& State() { return Library().state; }

}  // namespace QVSdk
