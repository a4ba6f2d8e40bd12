// Saving a file so that a failure never costs the old one: the bytes go into
// a unique temporary file in the target's folder, which is synced and then
// renamed over the target in one step.
#pragma once

#include <functional>

#include "qv/persistence/FileIo.h"

namespace QV {

class CSafeSave {
public:
  CSafeSave() = default;
  CSafeSave(const CSafeSave&) = delete;
  CSafeSave& operator=(const CSafeSave&) = delete;
  // Abandons a save that was not committed.
  ~CSafeSave();

  // Creates the temporary file beside the target. 0x80000003 for an empty
  // target; 0x80000011 when the target or its folder is marked read-only;
  // 0x80000006 when the temporary file cannot be made.
  Result Begin(const WString& target);
  // The buffer to write the new content into.
  CFileIo& File() { return file_; }
  // Syncs and closes the temporary file and renames it over the target.
  // 0x8000000C when the bytes cannot be synced, 0x80000011 when the target
  // cannot be replaced; either way the temporary file is removed.
  Result Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

  const WString& TemporaryPath() const { return tempPath_; }

private:
  CFileIo file_;
  WString target_;
  WString tempPath_;
  bool active_ = false;
};

// Runs write over the temporary file of a safe save and commits it when
// write succeeds; a failure of write is answered and the old target stays.
Result SafeSaveFile(const WString& target, const std::function<Result(CFileIo&)>& write);

}  // namespace QV
