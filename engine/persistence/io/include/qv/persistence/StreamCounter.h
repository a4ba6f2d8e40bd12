// A sink that only counts the bytes written to it. Running an object's Save
// into it gives the object's disk size, so the two cannot disagree.
#pragma once

#include <cstdint>

#include "qv/persistence/ClassRecord.h"
#include "qv/persistence/IoStream.h"

namespace QV {

class CStreamCounter final : public CIoStream {
 public:
  Result SetIoBuffer(CIoBuffer*) override { return QV_E_NOT_SUPPORTED; }
  Result SetProgress(CProgress*) override { return QV_OK; }
  Result Read(void*, std::uint64_t, std::uint64_t) override { return QV_E_NOT_SUPPORTED; }
  Result Write(const void*, std::uint64_t count) override {
    Count += count;
    return QV_OK;
  }
  Result Skip(std::uint32_t) override { return QV_E_NOT_SUPPORTED; }
  Result GetFolder(WString&) override { return QV_E_NOT_SUPPORTED; }
  Result GetVersion(std::int32_t& version) override {
    version = 306;
    return QV_OK;
  }
  bool RegisterObject(std::uint64_t, CLoadContext*) override { return false; }
  CBase* FindObjectById(std::uint64_t) override { return nullptr; }
  void AddCollectedObject(CBase*) override {}
  Result GetClassVersion(std::int32_t& version, const CRtti* rtti) override {
    version = rtti ? rtti->Version() : 0;
    return QV_OK;
  }
  Result SetClassVersion(const CRtti*, std::int32_t) override { return QV_E_NOT_SUPPORTED; }
  bool HasClassVersion(const CRtti*) override { return false; }
  void ClearClassVersions() override {}
  void DeferReference(std::uint64_t, CBase*) override {}

  std::uint64_t Written() const { return Count; }

 private:
  std::uint64_t Count = 0;
};

}  // namespace QV
