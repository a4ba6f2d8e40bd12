/*
 * Keeps the tables that turn a class name into a function creating an object. One table holds
 * creators under the name of the class that provides them; the other holds the names that
 * FindClassCreator can find. The list functions join the two: a row is looked up among the
 * provided creators and, when found, registered, in a few cases under another name.
 * RegisterCreatorLists runs the whole sequence and provides before it registers, since a row finds
 * only what is already there.
 */
#include "qv/object/ClassCreator.h"

#include "qv/object/Records.h"

namespace QV {
namespace {

// The registered names. A local static is built on the first call, so code that runs during static
// initialisation can already register.
ClassCreatorMap& Creators() {
  static ClassCreatorMap map;
  return map;
}

// Creators by the class that makes the object, kept apart from the registered names because one
// class can serve several: the CUvwMap creator is used for both CUvwMap and CTriMeshUVWMap.
ClassCreatorMap& Provided() {
  static ClassCreatorMap map;
  return map;
}

// A list row: the name registered and the class whose creator it gets.
struct CreatorRow {
  const char* Name;
  const char* MadeAs;
};

// A row whose class has no provided creator is passed over and, unlike in the engine and character
// lists, not noted in RowsWithoutClass.
void RunRows(std::initializer_list<CreatorRow> rows) {
  for (const CreatorRow& row : rows)
    if (ClassCreator c = FindProvidedCreator(row.MadeAs)) RegisterClassCreator(row.Name, c);
}

// Rows whose creator is the class of the same name.
void RunPlainRows(std::initializer_list<const char*> names) {
  // A name without a provided creator is skipped, and keeps whatever creator was registered for it
  // earlier.
  for (const char* n : names)
    if (ClassCreator c = FindProvidedCreator(n)) RegisterClassCreator(n, c);
}

}  // namespace

// Serves names that are known but cannot be created: looking them up gives a non-null creator, and
// calling it fails without touching the handle.
Result CreateNothing(CPointer<CBase>&) { return QV_E_INVALID_ARG; }

// The last registration wins, because assigning through the index operator replaces an existing
// entry.
void RegisterClassCreator(std::string name, ClassCreator creator) { Creators()[std::move(name)] = creator; }

const ClassCreatorMap& GetClassCreatorMap() { return Creators(); }

// Returns null for an unknown name. It uses find rather than the index operator, so asking does
// not add an entry.
ClassCreator FindClassCreator(std::string_view name) {
  auto& m = Creators();
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

// Makes a creator available to the lists only; FindClassCreator does not see the name until it is
// registered. Providing a class again affects later list runs, while names already registered keep
// the creator they were given.
void ProvideClassCreator(std::string_view className, ClassCreator creator) {
  Provided()[std::string(className)] = creator;
}

// Fills both tables, so the names can be looked up straight away and can also serve as the source
// for list rows.
void ProvideAndRegisterClassCreators(std::initializer_list<SClassCreatorRow> rows) {
  for (const SClassCreatorRow& row : rows) {
    ProvideClassCreator(row.Name, row.Creator);
    RegisterClassCreator(row.Name, row.Creator);
  }
}

ClassCreator FindProvidedCreator(std::string_view className) {
  auto& m = Provided();
  auto it = m.find(className);
  return it == m.end() ? nullptr : it->second;
}

void RegisterImageClasses() { RunPlainRows({"CImage", "CAnmImage", "CThumbnail"}); }

// The key that ends in a line feed is distinct from plain CRTSClipControl, which
// RegisterEngineClasses handles as a class of its own, so the two entries do not replace each
// other.
void RegisterCustomDataClasses() {
  RunPlainRows({"CRawData", "CBufferData", "CAuthorInfo", "CVersionData", "CExternalFileFlag", "CFbxRawData",
                "CExCntData", "CGlue", "CGorvitaInfoData", "CXmlRawData", "CHandleData"});
  // Objects stored under this name (with its line feed) load as glue records.
  RunRows({{"CRTSClipControl\n", "CGlue"}});
}

namespace {

// Names from the engine and character lists that found no creator. The entries add up over calls
// until RegisterCreatorLists clears them.
std::vector<std::string>& RowsWithoutClass() {
  static std::vector<std::string> rows;
  return rows;
}

}  // namespace

// A row takes the creator of the class with its own name unless the loop below says otherwise, so
// a new alias needs both a row in the list and a branch in the loop.
void RegisterEngineClasses() {
  static const char* const kRows[] = {
    "CGroupShape", "CShapeInstance", "CShape", "CEdge", "CFillStyle", "CBitmapFillStyle",
    "CGradientFillStyle", "CLineStyle", "CAudioData", "CAudioInstance", "CAudioSource", "CAudioCue",
    "CAudioTrack", "CQVVoiceFilterData", "CCamera", "CCameraTarget", "CObjectList",
    "CBoneSkinControl", "CMorphControl", "CConnectControl", "CConnectData", "CMeshSelControl",
    "CLightControl", "CCameraControl", "CCameraFovClipControl", "CCameraFovKeyControl",
    "CCameraSwitcherControl", "CCameraExposureKeyControl", "CAnmImageControl", "CMaterialControl",
    "CMaterialAttributeControl", "CMaterialUvClipControl", "CMaterialUVControl",
    "CMaterialTextureControl", "CMaterialTextureClipControl", "CMaterialLightControl",
    "CMaterialLightClipControl", "CBooleanControl", "CSpotLightControl", "CPointLightControl",
    "CLensFlareControl", "CTriMeshUVWMapControl", "CUvwMapControl", "CUvwMapClipControl",
    "CUvwMapDataControl", "CFlexiData", "CHDRControl", "CImageLightControl", "CVideoControl",
    "CVideoTrackControl", "CDataSelectorControl", "CDataSwitcherControl", "CDataClipControl",
    "CDataDescriptionControl", "CNodeSelDataClipControl", "CNodeSelControl",
    "CNodeAttributeControl", "CNodeLayerControl", "CNodeLayerClipControl", "CNodeMaskControl",
    "CNodeMaskClipControl", "CNodeMaskLayerControl", "CPhysicsSoftControl", "CPostEffectControl",
    "CBlinkMorphControl", "CFFDData", "CFFDDataControl", "CFFDDataLayerControl",
    "CFFDDataClipControl", "CFFDControl", "CShapeFFDControl", "CNodePatchControl",
    "CNodePatchClipControl", "CNodeMapKeyControl", "CNodeMapBaseControl", "CNodeLayerMapControl",
    "CNodeLayerChannelKeyControl", "CNodeLayerChannelClipControl", "CNodePatchObjMapControl",
    "CNodePatchChannelKeyControl", "CNodePatchChannelClipControl", "CNodeChannelKeyBaseControl",
    "CSubstanceControl", "CSubstanceClipControl", "CSubstanceLayerControl", "CPatchDataMap",
    "CLayerDataMap", "CPhysicsSoftClipControl", "CAmbientLightControl", "CAmbientLightClipControl",
    "CLightShadowDarkenControl", "CReferenceBoneSkinControl", "CLightShadowColorControl",
    "CVolumetricLightControl", "CFillStyleControl", "CBitmapFillStyleControl",
    "CGradientFillStyleControl", "CGradientMorphControl", "CLineStyleControl", "CEdgeMorphControl",
    "CParticleControl", "CParticleEmitControl", "CParticleAtomControl", "CFlexiControl",
    "CKeyframeControl", "CKeyframeClipControl", "CLinkControl", "CRTSOffsetControl",
    "CLookAtControl", "CRTSLayerControl", "CRTSSelectorControl", "CRTSSwitcherControl",
    "CRTSClipControl", "CSpringControl", "CSpringData", "CSpringStateClipControl",
    "CSpringStateKeyControl", "CShareControl", "CPathControl", "CCameraKeyframeControl",
    "CCameraRTSClipControl", "CBlinkControl", "CRTSInheritLayerControl", "CPluginRTSControl",
    "CRTSReferenceControl", "CMotionClipControl", "CPureRtsControl", "CConstraintOffsetControl",
    "CTurntableControl", "CTriMesh", "CTriMeshData", "CGeometryData", "CTriMeshUVWMap", "CUvwMap",
    "CUvwMapData", "CBoneMesh", "CBoneNodeMesh", "CBoneShapeMesh", "CParticles", "CBillboard",
    "CLensFlare", "CBoundingBox", "CBoundingMesh", "CPath", "CGroupTriMesh", "CMirrorSurface",
    "CPickGroupData", "CPolyMeshData", "CTree", "CTreeInstance", "CWind", "CGrass", "CHeightMap",
    "CPointLight", "CDirectionalLight", "CSpotLight", "CStandardMaterial", "CBlendMaterial",
    "CMultiMaterial", "CHeightMapMaterial", "CTextureMap", "CBlendTex", "CNormalBumpTex",
    "CCubeMap", "CRefractionMap", "CVideo", "CVideoTrack", "CVideoMap", "CSubstance",
    "CSubstanceComposite", "CSubstanceBitplane", "CSubstanceArchive", "CSubstanceComponentParams",
    "CSubstanceLinkedInputParams", "CTextureComposite", "CExternMaterialData", "CBillboardNode",
    "CNode", "CSelNode", "CShareNode", "CNodeLite", "CSpriteNode", "CElementMask", "CScene",
    "CWater", "CSky", "CTerrain", "CCameraSwitcher", "CImageLayer", "CImageLight",
    "CIblImageControl", "CIblImageClipControl", "CImageLight", "CPostEffect", "CPhysicsData",
    "CPhysicsBody", "CPhysicsRigidData", "CPhysicsSoftData", "CPhysicsSoftDataBase",
    "CPhysicsPartialSoftData", "CPhysicsRagdollData", "CBaseConstraint", "CPointPointConstraint",
    "CHingeConstraint", "CSlideConstraint", "CGenericConstraint", "CConeTwistConstraint",
    "CSpringConstraint", "CRopeConstraint", "CPhysicsRigidStateControl",
    "CPhysicsRopeConstraintControl", "CPhysXBody", "CPhysXRigidData", "CPhysXShapeData",
    "CPhysXClothData", "CPhysXBaseConstraint", "CPhysXPointPointConstraint",
    "CPhysXHingeConstraint", "CPhysXSlideConstraint", "CPhysXGenericConstraint",
    "CPhysXDistanceConstraint", "CPhysXFixedConstraint", "CDropShadowData", "CMorpherControl",
    "CMorphData", "CHXMorphData", "CMorphWeightKeyControl", "CMorphWeightClipControl",
    "CMorphWeightLayerControl", "CLuaRawData", "CGroupData", "CWrinkle", "CShaderVars",
    "CCollection", "CFacialWeightBaseControl", "CFacialWeightKeyControl",
    "CFacialWeightLayerControl", "CFacialWeightClipControl", "CFacialWeightObject",
    "CRefMorphWeightControl", "CRtsBlendControl", "CRtsBlinkControl", "CSingleWeightKeyControl",
  };
  for (const char* name : kRows) {
    std::string_view n = name;
    // Rows whose creator makes another class than their name says.
    const char* madeAs = name;
    // Only the lookup is redirected, not the key: the row CBoneMesh asks for the CTriMesh creator
    // and stores it under CBoneMesh.
    if (n == "CTriMeshUVWMapControl") madeAs = "CUvwMapControl";
    else if (n == "CTriMeshUVWMap") madeAs = "CUvwMap";
    else if (n == "CBoneMesh" || n == "CBoneNodeMesh" || n == "CBoneShapeMesh") madeAs = "CTriMesh";
    // These two names bypass the provided map, so they get a creator that fails, even if a real
    // one was provided, and are not noted as rows without a class.
    if (n == "CUvwMapDataControl" || n == "CFacialWeightBaseControl") {
      RegisterClassCreator(name, &CreateNothing);
      continue;
    }
    // On a miss the row's own name is noted, not madeAs. Without a CTriMesh creator the list would
    // gain CBoneMesh, CBoneNodeMesh and CBoneShapeMesh besides CTriMesh itself.
    if (ClassCreator c = FindProvidedCreator(madeAs))
      RegisterClassCreator(name, c);
    else
      RowsWithoutClass().emplace_back(name);
  }
}

// Works like the engine list, with a single alias and no failing creators, and adds its misses to
// the same vector.
void RegisterCharacterDataClasses() {
  static const char* const kRows[] = {
    "CUVMapData", "CCharacterData", "CAccData", "CProjectData", "CWaterData", "CSkyData",
    "CDeformData", "CFaceData", "CHairData", "CSpringCtrlData", "CClipLinkData", "CPostEffectData",
    "CMoGraphInfo", "CLightData", "CFacialProfile", "CMorphTargetData", "CAvatarProfile",
    "CAvatarShapingProfile", "CAvatarShapingWeightData", "CClothFittingData",
    "CDeformDataMapCustomData", "CMorphingFilePacker", "CAvatarPartData", "CPickManagerRecordData",
    "CCharacterAutoHideMeshData", "CTalkData", "CTalkLayer", "CTalkClip", "CTalkTemplate",
    "CTalkTemplateCollection", "CVisemeSmoothData", "CVisemeData", "CExpressionData",
    "CExpressionHeadData", "CExpressionEyeData", "CVxgiObject", "CGiKeyControl", "CGiClipControl",
    "CCombineMorphCustomData", "CEditCombinedMorphRecordData", "CVertexSkinCustomData",
    "CTopologyMappingData", "CPickedPathPointData", "CSurfaceOffsetControl", "CWrinkleDataControl",
    "CWrinkleDataLayerControl", "CWrinkleCollectLayerControl", "CCreateHeadData",
    "CEyeRelatedMaterialPairData", "CEyeShadowAdjustor", "CDataBlockCustomData", "CHairOffsetData",
    "CAccessoryFacialHairCustomData", "CClothFittingMorpherControl", "CAnimationLayerControlData",
    "CEffectorPivotData", "CMotionAlignData", "CBoneGizmoVisibleData",
    "CAvatarFirstUseSolidSkinData", "CTurntableData", "CMeshOriginData", "CAutoRigNodeRecordData",
  };
  for (const char* name : kRows) {
    // CFaceData objects are made by the CHairData creator; one provided under the name CFaceData
    // is not consulted here.
    const char* madeAs = std::string_view(name) == "CFaceData" ? "CHairData" : name;
    if (ClassCreator c = FindProvidedCreator(madeAs))
      RegisterClassCreator(name, c);
    else
      RowsWithoutClass().emplace_back(name);
  }
}

const std::vector<std::string>& CreatorRowsWithoutClass() { return RowsWithoutClass(); }

// Can be run again: the misses start afresh and repeated registrations overwrite their entries.
// The table of registered names is not cleared, so names added by other means stay unless a row
// replaces them.
void RegisterCreatorLists() {
  RowsWithoutClass().clear();
  // Has to come before the lists, which query the provided map as they run. A creator provided
  // after this sequence is not picked up until the lists run again.
  ProvideObjectModelCreators();
  RegisterImageClasses();
  RegisterCustomDataClasses();
  RegisterEngineClasses();
  RegisterCharacterDataClasses();
}

}  // namespace QV
