/*
 * Ties class names to functions that create objects of those classes, so that an object can be
 * made from a name. Nothing is created here; only function pointers are handed over.
 */
#include "qv/object/Records.h"

#include "qv/object/AccData.h"
#include "qv/object/AutoRigNodeRecordData.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/DataBlockCustomData.h"
#include "qv/object/HandleData.h"
#include "qv/object/ObjectList.h"
#include "qv/object/LuaRawData.h"
#include "qv/object/SmallRecords.h"

namespace QV {

// Each line pairs a name with the template instance for the same class. The two must agree,
// because a mismatch would compile and produce objects of another class. A new record class that
// is to be created by name needs its own line here.
void ProvideObjectModelCreators() {
  ProvideClassCreator("CRawData", &CreateObjectOf<CRawData>);
  ProvideClassCreator("CXmlRawData", &CreateObjectOf<CXmlRawData>);
  ProvideClassCreator("CLuaRawData", &CreateObjectOf<CLuaRawData>);
  ProvideClassCreator("CBufferData", &CreateObjectOf<CBufferData>);
  ProvideClassCreator("CAuthorInfo", &CreateObjectOf<CAuthorInfo>);
  ProvideClassCreator("CVersionData", &CreateObjectOf<CVersionData>);
  ProvideClassCreator("CExternalFileFlag", &CreateObjectOf<CExternalFileFlag>);
  ProvideClassCreator("CFbxRawData", &CreateObjectOf<CFbxRawData>);
  ProvideClassCreator("CExCntData", &CreateObjectOf<CExCntData>);
  ProvideClassCreator("CGorvitaInfoData", &CreateObjectOf<CGorvitaInfoData>);
  ProvideClassCreator("CGlue", &CreateObjectOf<CGlue>);
  ProvideClassCreator("CHandleData", &CreateObjectOf<CHandleData>);
  ProvideClassCreator("CObjectList", &CreateObjectOf<CObjectList>);
  ProvideClassCreator("CAccData", &CreateObjectOf<CAccData>);
  ProvideClassCreator("CDataBlockCustomData", &CreateObjectOf<CDataBlockCustomData>);
  ProvideClassCreator("CAutoRigNodeRecordData", &CreateObjectOf<CAutoRigNodeRecordData>);
}

}  // namespace QV
