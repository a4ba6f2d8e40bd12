// Steps whose conversion is not built yet: each answers 1 (nothing to do),
// which the chain treats as success. A step stops being marked PENDING in
// the step list when its own source file defines it.
#include "qv/converter/ConverterSteps.h"

#include "qv/object/Base.h"
#include "qv/scene/Node.h"

namespace QV::Convert {

#define QV_CONVERTER_STUB_PENDING(name) \
  Result name(CNode*) { return QV_NOTHING; }
#define QV_CONVERTER_STUB_BUILT(name)
#define QV_CONVERTER_PENDING_STEP(name, state) QV_CONVERTER_STUB_##state(name)
QV_CONVERTER_NODE_STEPS(QV_CONVERTER_PENDING_STEP)
#undef QV_CONVERTER_PENDING_STEP
#undef QV_CONVERTER_STUB_BUILT
#undef QV_CONVERTER_STUB_PENDING

}  // namespace QV::Convert
