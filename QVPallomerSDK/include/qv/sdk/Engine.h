// The engine objects that the SDK state owns: the kernel and the pose-offset
// manager. Until the kernel and the offset road land, these stand-ins hold the
// little that initialisation and the folder exports give them.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/sdk/Folders.h"

namespace QVSdk {

class CKernelStandIn {
 public:
  // Keeps a plain pointer; the SDK state owns the dictionary.
  QV::Result SetPathDictionary(CFolderDictionary* dictionary) {
    if (!dictionary) return QV::QV_E_INVALID_ARG;
    m_dictionary = dictionary;
    return QV::QV_OK;
  }
  CFolderDictionary* GetPathDictionary() const { return m_dictionary; }

 private:
  CFolderDictionary* m_dictionary = nullptr;
};

class CPoseOffsetManagerStandIn {};

}  // namespace QVSdk
