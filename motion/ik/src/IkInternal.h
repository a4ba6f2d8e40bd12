// Shared by the IK manager's sources.
#pragma once

namespace QV {

// Hands a setter's diagnostic line to the sink, when one is set.
void IkDiagnosticLine(const char* line);

}  // namespace QV

namespace QV {

class CIkMan;

// The registry of live managers that the core reload walks.
void RegisterLiveManager(CIkMan* manager);
void UnregisterLiveManager(CIkMan* manager);

}  // namespace QV
