/*
 * Keeps the process-wide list of class descriptors and searches it by id string, by the hash of
 * that string, by class name or by role. The list owns what is added, so the pointers that lookups
 * return are borrowed and end when DelClassDesc erases the entry. Searches run in order of
 * registration and the first match wins.
 */
#include "qv/opentelra/ClassFactory.h"

#include <algorithm>

namespace QV {

std::uint64_t CClassDesc::GetId() const {
  // FNV-1a over the id string: stable from run to run.
  std::uint64_t h = 1469598103934665603ull;
  // Mixes in whole 16-bit units, so a byte-wise FNV-1a of the same text gives a different value.
  for (char16_t c : GetIdString()) {
    h ^= static_cast<std::uint64_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

CClassFactory& CClassFactory::Instance() {
  static CClassFactory factory;
  return factory;
}

void CClassFactory::AddClassDesc(CClassDesc* desc) {
  if (!desc) return;
  // Ownership is taken before the duplicate search, so a caller must not touch desc after adding
  // an id that is already listed.
  std::unique_ptr<CClassDesc> owned(desc);
  const WString id = desc->GetIdString();
  for (auto& d : Descs)
    if (d->GetIdString() == id) return;  // the new one is freed with `owned`
  Descs.push_back(std::move(owned));
}

bool CClassFactory::DelClassDesc(const WString& className) {
  auto it = std::find_if(Descs.begin(), Descs.end(), [&](auto& d) { return d->GetClassName() == className; });
  if (it == Descs.end()) return false;
  Descs.erase(it);
  return true;
}

const CClassDesc* CClassFactory::GetClassDescByIDString(const WString& idString) const {
  for (auto& d : Descs)
    if (d->GetIdString() == idString) return d.get();
  return nullptr;
}

const CClassDesc* CClassFactory::GetClassDescByID(std::uint64_t id) const {
  for (auto& d : Descs)
    if (d->GetId() == id) return d.get();
  return nullptr;
}

const CClassDesc* CClassFactory::GetClassDescByName(const WString& className, const WString&) const {
  for (auto& d : Descs)
    if (d->GetClassName() == className) return d.get();
  return nullptr;
}

const CClassDesc* CClassFactory::GetDefaultClass(EClassRole role) const {
  for (const auto& d : Descs)
    if (d->GetRole() == role) return d.get();
  return nullptr;
}

}  // namespace QV
