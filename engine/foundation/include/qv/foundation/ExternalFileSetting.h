// Settings of the missing-file search and of the external-file manager.
#pragma once

#include <functional>

#include "qv/foundation/WString.h"

namespace QV {

class CExternalFileSetting {
 public:
  bool ExportSearchProcess = false;         // write the search log
  WString ExportFile;                       // path of the search log
  bool EnableOptimizePathSearch = true;     // external files: use the exist-path record
  bool RecordFoundPathFromSearchFile = true;  // external files: record search results

  // Reads the four keys of section "ExternalFileManager" through the two
  // readers (section, key, default). The log file defaults to
  // "ExternalFileSearchProcess.txt" in the temporary folder.
  void ReadSettings(const std::function<bool(const WString&, const WString&, bool)>& readBool,
                    const std::function<WString(const WString&, const WString&, const WString&)>& readText);
  // Appends text (UTF-8) to ExportFile; dropped when the file cannot be opened.
  void AppendSearchLog(WStringView text) const;
};

// The one instance of the process.
CExternalFileSetting& GetExternalFileSetting();

}  // namespace QV
