/*
 * Hands the object system one creator function for each character-creation class, keyed by the
 * class name as text, so that objects can be made from a name alone. The facial classes are
 * registered first, then a once flag lets the list below go through a single time however often
 * the function is called.
 */
#include "qv/charcreate/CharCreateClasses.h"

#include <mutex>

#include "qv/charcreate/AutoHideMeshData.h"
#include "qv/charcreate/AvatarPartData.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/charcreate/AvatarShapingWeightData.h"
#include "qv/charcreate/ClothFittingData.h"
#include "qv/charcreate/ClothFittingMorpherControl.h"
#include "qv/charcreate/CombinedMorph.h"
#include "qv/charcreate/CreateHeadData.h"
#include "qv/charcreate/DeformDataMap.h"
#include "qv/charcreate/DeformUvMapData.h"
#include "qv/charcreate/EyeRecords.h"
#include "qv/charcreate/HairSpringData.h"
#include "qv/charcreate/MorphTargetData.h"
#include "qv/charcreate/PickManagerRecordData.h"
#include "qv/charcreate/SurfaceOffsetControl.h"
#include "qv/charcreate/TopologyMappingData.h"
#include "qv/charcreate/VertexSkinRecords.h"
#include "qv/facial/FacialClasses.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterCharCreateClasses() {
  // This call sits outside the once flag, so it runs on every call and relies on
  // RegisterFacialClasses coping with repeats by itself.
  RegisterFacialClasses();
  static std::once_flag once;
  // Threads that arrive while the first is still registering wait here, so no caller returns
  // before the list has been handed over. If the lambda throws, the flag stays unset and the next
  // call tries again.
  std::call_once(once, [] {
    // Each string is the lookup key for the creator beside it, so a pair must name the same class
    // on both sides.
    ProvideAndRegisterClassCreators({
        {"CMorphTargetData", &CMorphTargetData::CreateInstance},
        {"CClothFittingData", &CClothFittingData::CreateInstance},
        {"CSurfaceOffsetControl", &CSurfaceOffsetControl::CreateInstance},
        {"CCharacterAutoHideMeshData", &CCharacterAutoHideMeshData::CreateInstance},
        {"CCombineMorphCustomData", &CCombineMorphCustomData::CreateInstance},
        {"CEditCombinedMorphRecordData", &CEditCombinedMorphRecordData::CreateInstance},
        {"CDeformDataMapCustomData", &CDeformDataMapCustomData::CreateInstance},
        {"CMorphingFilePacker", &CMorphingFilePacker::CreateInstance},
        {"CPickManagerRecordData", &CPickManagerRecordData::CreateInstance},
        {"CAvatarShapingProfile", &CAvatarShapingProfile::CreateInstance},
        {"CDeformData", &CDeformData::CreateInstance},
        {"CUVMapData", &CUVMapData::CreateInstance},
        {"CHairData", &CHairData::CreateInstance},
        {"CSpringCtrlData", &CSpringCtrlData::CreateInstance},
        {"CAvatarShapingWeightData", &CAvatarShapingWeightData::CreateInstance},
        {"CAvatarPartData", &CAvatarPartData::CreateInstance},
        {"CVertexSkinCustomData", &CVertexSkinCustomData::CreateInstance},
        {"CPickedPathPointData", &CPickedPathPointData::CreateInstance},
        {"CEyeRelatedMaterialPairData", &CEyeRelatedMaterialPairData::CreateInstance},
        {"CEyeShadowAdjustor", &CEyeShadowAdjustor::CreateInstance},
        {"CTopologyMappingData", &CTopologyMappingData::CreateInstance},
        {"CCreateHeadData", &CCreateHeadData::CreateInstance},
        {"CClothFittingMorpherControl", &CClothFittingMorpherControl::CreateInstance},
    });
  });
}

}  // namespace QV
