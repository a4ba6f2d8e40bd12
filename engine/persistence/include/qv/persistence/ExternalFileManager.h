// Paths of files that content refers to but keeps outside itself (images,
// videos, materials): the relative form saved with the content, and the
// search for a path that exists again after files or content moved.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include "qv/foundation/ArrayList.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/persistence/IoRef.h"

namespace QV {

// A service that maps between absolute paths and paths relative to an
// asset library ("$\" followed by the relative path).
class CAssetLocator : public CIoCounted {
public:
  virtual ~CAssetLocator() = default;
  virtual WString FindAbsolutePath(const WString& relativePath) = 0;
  virtual WString FindRelativePath(const WString& absolutePath) = 0;
};

// The process-wide locator slot (empty unless someone installs one).
TIoRef<CAssetLocator>& GetAssetLocator();
// 0 when a locator is installed, else 0x80000000.
Result HasAssetLocator();

// Every operation traces its steps as a timed scope of the log library's
// module 12 (qv/log/TimeLog.h), named after itself.
class CExternalFileManager {
public:
  // The relative form of a path (never fails; may be empty).
  static WString AbsolutePathToRelativePath(const WString& path);
  // The relative form by text rules alone.
  static WString InvalideAbsolutePathToRelativePath(const WString& path);
  // An existing path for an absolute or relative one, or empty.
  static WString SearchAbsolutePath(const WString& path);
  // An existing path for a linked file, or empty.
  static WString GetActivePath(const WString& strPath, const WString& strRelativePath,
                               const WString& strLastLoadedPath, const CArrayList<WString>& fileSearchPath,
                               const WString& referencePath);

  // Template folders (nothing in the engine fills it) and the record of
  // paths found before (relative form or file name to an absolute path).
  static std::vector<WString>& TemplatePathList();
  static std::map<WString, WString>& ExistPathRecord();
};

// Without one leading '$', then without one leading '\' or '/'.
WString StripRelativePrefix(const WString& path);
// Runs of backslashes become one, except the opening pair of a network path
// and a pair right after ':'.
WString CollapseDoubleBackslashes(const WString& path);

}  // namespace QV
