/*
 * Keeps one process-wide pool of cores behind a mutex and lends them out with use counts.
 * Initialize adds a core, GetServer lends the least used current one and Decrease gives it back. A
 * retired core is destroyed once its count is zero, so a GetServer without its matching Decrease
 * keeps that core alive after retirement.
 */
#include <algorithm>
#include <mutex>

#include "qv/ikserver/HumanCore.h"

namespace QV {

namespace {

struct Entry {
  std::unique_ptr<CHumanCore> Core;
  std::int32_t Uses = 0;
  bool Current = true;  // in the list that GetServer hands out from
};

struct Server {
  std::mutex Lock;
  std::vector<Entry> Entries;
  CHumanServer::CoreFactory Factory;
};

Server& TheServer() {
  static Server* s = new Server;  // outlives every static manager
  return *s;
}

// Forgets retired cores that nobody holds any more.
void DropUnused(Server& s) {
  s.Entries.erase(std::remove_if(s.Entries.begin(), s.Entries.end(),
                                 [](const Entry& e) { return !e.Current && e.Uses <= 0; }),
                  s.Entries.end());
}

}  // namespace

Result CHumanServer::Initialize(const WString& path, std::int32_t index) {
  if (path.empty() || index < 0) return QV_E_INVALID_ARG;
  Server& s = TheServer();
  std::unique_ptr<CHumanCore> core;
  {
    std::lock_guard<std::mutex> lock(s.Lock);
    // The factory runs with the lock held, so it must not call back into CHumanServer: std::mutex
    // is not recursive.
    core = s.Factory ? s.Factory(path, index) : CreateSolverCore();
  }
  if (!core) return QV_E_FAIL;
  std::lock_guard<std::mutex> lock(s.Lock);
  // Index 0 starts a new set. This comes after the null check, so a failed creation leaves the old
  // set current.
  if (index == 0)
    for (Entry& e : s.Entries) e.Current = false;
  DropUnused(s);
  s.Entries.push_back(Entry{std::move(core), 0, true});
  return QV_OK;
}

CHumanCore* CHumanServer::GetServer() {
  Server& s = TheServer();
  std::lock_guard<std::mutex> lock(s.Lock);
  Entry* best = nullptr;
  // Ties go to the earliest entry: with uses 1, 0, 0 the second is lent, then the third.
  for (Entry& e : s.Entries)
    if (e.Current && (!best || e.Uses < best->Uses)) best = &e;
  if (!best) return nullptr;
  ++best->Uses;
  return best->Core.get();
}

void CHumanServer::GetServerList(std::vector<CHumanCore*>& out) {
  Server& s = TheServer();
  std::lock_guard<std::mutex> lock(s.Lock);
  out.clear();
  for (Entry& e : s.Entries)
    if (e.Current) out.push_back(e.Core.get());
}

void CHumanServer::Decrease(CHumanCore* core) {
  if (!core) return;
  Server& s = TheServer();
  std::lock_guard<std::mutex> lock(s.Lock);
  for (Entry& e : s.Entries)
    if (e.Core.get() == core && e.Uses > 0) {
      --e.Uses;
      break;
    }
  DropUnused(s);
}

void CHumanServer::SetCoreFactory(CoreFactory factory) {
  Server& s = TheServer();
  std::lock_guard<std::mutex> lock(s.Lock);
  s.Factory = std::move(factory);
}

// Cores still lent out survive until their last Decrease.
void CHumanServer::Unload() {
  Server& s = TheServer();
  std::lock_guard<std::mutex> lock(s.Lock);
  for (Entry& e : s.Entries) e.Current = false;
  DropUnused(s);
}

}  // namespace QV
