// The engine objects that the SDK state owns: the kernel and the pose-offset
// manager. Until the kernel and the offset road land, these stand-ins hold the
// little that initialisation and the folder exports give them.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/foundation/PathDictionary.h"

namespace QVSdk {

class CKernelStandIn {
 public:
  // Keeps a plain pointer; the SDK state owns the dictionary.
  QV::Result SetPathDictionary(QV::CPathDictionary* dictionary) {
    if (!dictionary) return QV::QV_E_INVALID_ARG;
    m_dictionary = dictionary;
    return QV::QV_OK;
  }
  QV::CPathDictionary* GetPathDictionary() const { return m_dictionary; }

 private:
  QV::CPathDictionary* m_dictionary = nullptr;
};

class CPoseOffsetManagerStandIn {};

}  // namespace QVSdk
