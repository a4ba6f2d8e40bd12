#include "CoreModel.h"

namespace QV {

namespace hik {

class CSolverCore final : public CStorageCore {};

}  // namespace hik

std::unique_ptr<CHumanCore> CreateSolverCore() { return std::make_unique<hik::CSolverCore>(); }

}  // namespace QV
