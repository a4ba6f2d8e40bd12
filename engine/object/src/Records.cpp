#include "qv/object/Records.h"

#include "qv/object/ClassCreator.h"

namespace QV {

void ProvideObjectModelCreators() {}

}  // namespace QV
