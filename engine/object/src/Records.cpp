#include "qv/object/Records.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"

namespace QV {

void ProvideObjectModelCreators() {
  ProvideClassCreator("CRawData", &CreateObjectOf<CRawData>);
  ProvideClassCreator("CXmlRawData", &CreateObjectOf<CXmlRawData>);
  ProvideClassCreator("CLuaRawData", &CreateObjectOf<CLuaRawData>);
}

}  // namespace QV
