/*
 * The controls here hold attribute values for one family of objects each and push them onto the
 * object they drive. A typical ApplyData asks the controlled object for the interface of its
 * family, answers QV_E_INVALID_ARG when there is none, writes the held values through setters and
 * then reports the change with SetModified or Invalidate. Loading, saving, copying and describing
 * build on the CDataControl part, with a class adding its own values around it. Stored values have
 * no tags, so the order of reads in Load and LoadLegacy must follow the order of writes in Save.
 * Object references are loaded in two steps: read first, then turned into pointers in
 * ResolveReferences.
 */
#include "qv/control/AttributeFamilyControls.h"

#include <new>
#include <string>

#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

namespace {

// Indexed by the same channel number as the weights, so the order here must follow the channel
// order: entry 2 labels Weights[2]. A swapped pair would show a weight under the wrong name
// without any error.
const WString kTextureWeightNames[kMaterialChannelCount] = {
    u"Metallic Weight",    u"Diffuse Weight",    u"Specular Weight",   u"Roughness Weight", u"Glow Weight",
    u"Displacement Weight", u"Opacity Weight",   u"DiffuseBlend Weight", u"Bump Weight",     u"Reflection Weight",
    u"Refraction Weight",  u"Cube Weight",       u"AO Weight"};

// The controlled object through the interface of a family, or null.
template <class I>
I* TargetAs(CTelra* object) {
  // A dynamic_cast of a null pointer gives null, so the callers' one null test covers both a
  // missing object and an object of another family.
  return dynamic_cast<I*>(object);
}

// The data-control part alone; success answers are 0.
Result LoadDataPart(CDataControl& c, CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified name switches off virtual dispatch. The Load overrides call this helper, and a
  // plain c.Load would lead back into the override and recurse without end.
  const Result r = c.CDataControl::Load(stream, link, progress);
  return Failed(r) ? r : QV_OK;
}

// Whichever of the two helpers a loader picks decides how the leading part of the stream is
// parsed, and so where the derived class's own values are read from.
Result LoadDataPartLegacy(CDataControl& c, CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const Result r = c.CDataControl::LoadLegacy(stream, link, progress);
  return Failed(r) ? r : QV_OK;
}

// Two floats (u, v) reported as a group of their own.
void FloatPair(IMemberVisitor& v, const WString& name, float* uv) {
  // The pair becomes a nested group inside whatever group the caller has open. EnterGroup and
  // LeaveGroup have to stay balanced, or later members would land at the wrong level.
  v.BeginGroup(name);
  v.EnterGroup();
  v.MemberFloat(u"U", &uv[0], false);
  v.MemberFloat(u"V", &uv[1], false);
  v.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- plain bases

Result CPlainDataControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Nothing is read behind the data-control part. A class that relies on this Load gets none of
  // its own values from the stream.
  return LoadDataPart(*this, stream, link, progress);
}

Result CPlainDataControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadDataPartLegacy(*this, stream, link, progress);
}

// CloneByCopy is handed *this typed as the concrete class. A Clone inherited from a base would
// pass the base type instead, which is why these one-line overrides are repeated per class.
Result CMaterialTextureBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }
Result CMaterialUvBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }
Result CIblImageBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// ---------------------------------------------------------------- versioned bases

Result CVersionedDataControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Version 301 still takes the legacy path and 302 is the first that does not. The qualified call
  // stays in this class even if a derived class overrides LoadLegacy.
  if (StreamVersion(stream) <= 301) return CVersionedDataControl::LoadLegacy(stream, link, progress);
  return LoadDataPart(*this, stream, link, progress);
}

Result CVersionedDataControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPart(*this, stream, link, progress));
  // The class version lies behind the data part, so it can only be read after that part has been
  // consumed in full.
  return ReadClassVersion(GetRtti(), stream);
}

// ---------------------------------------------------------------- light

Result CLightDataControl::ApplyData() {
  auto* light = TargetAs<ILightAttributes>(Object);
  if (light == nullptr) return QV_E_INVALID_ARG;
  light->SetRgb(RgbData);
  // The interface pointer is just another view of the controlled object, so the change is flagged
  // on Object itself, after each value written.
  Object->SetModified(true);
  light->SetMultiplier(Multiplier);
  Object->SetModified(true);
  return QV_OK;
}

// The table is built once, on the first call, and shared by all instances. Its entries hold
// pointers to members rather than addresses, so one table fits every object of the class.
const TFieldTable<CLightDataControl>& CLightDataControl::Fields() {
  static const TFieldTable<CLightDataControl> table(u"CLightDataControl Member", {
      Field<&CLightDataControl::RgbData>(u"RgbData"),
      Field<&CLightDataControl::Multiplier>(u"Multiplier"),
  });
  return table;
}

Result CLightShadowDarkenBaseControl::ApplyData() {
  auto* light = TargetAs<ILightAttributes>(Object);
  if (light == nullptr) return QV_E_INVALID_ARG;
  // Only the darkening strength is written. The light's colour, multiplier and shadow colour keep
  // whatever values they had.
  light->SetDarkenShadowStrength(DarkenStrength);
  Object->SetModified(true);
  return QV_OK;
}

const TFieldTable<CLightShadowDarkenBaseControl>& CLightShadowDarkenBaseControl::Fields() {
  // The quoted label is independent of the member it describes: renaming the member leaves the
  // label as it is, and the reverse.
  static const TFieldTable<CLightShadowDarkenBaseControl> table(u"CLightShadowDarkenBaseControl Member", {
      Field<&CLightShadowDarkenBaseControl::DarkenStrength>(u"Light Shadow Darken Strength"),
  });
  return table;
}

Result CLightShadowColorBaseControl::ApplyData() {
  auto* light = TargetAs<ILightAttributes>(Object);
  if (light == nullptr) return QV_E_INVALID_ARG;
  // Like the darkening control, this touches a single light property, so both can drive the same
  // light without overwriting each other's value.
  light->SetShadowRgb(ShadowColor);
  Object->SetModified(true);
  return QV_OK;
}

const TFieldTable<CLightShadowColorBaseControl>& CLightShadowColorBaseControl::Fields() {
  static const TFieldTable<CLightShadowColorBaseControl> table(u"CLightShadowColorBaseControl Member", {
      Field<&CLightShadowColorBaseControl::ShadowColor>(u"Light Shadow Color Strength"),
  });
  return table;
}

// ---------------------------------------------------------------- camera

Result CCameraDataControl::ApplyData() {
  auto* camera = TargetAs<ICameraAttributes>(Object);
  if (camera == nullptr) return QV_E_INVALID_ARG;
  // The guard is built only after the cast has shown Object to be non-null, and as a local it
  // lasts until the return, so it spans all the setter calls below.
  CTelra::RestoreBlockModifyOnExit guard(Object);
  camera->SetWorldEyeUp(EyeUpRotData);
  Object->SetModified(true);
  camera->SetFocalDistance(FocalDistance);
  Object->SetModified(true);
  camera->SetFocalRange(FocalRange);
  Object->SetModified(true);
  camera->SetBlurness(Blurness);
  Object->SetModified(true);
  camera->SetDofNearTransitionRegion(NearTransitionRegion);
  Object->SetModified(true);
  camera->SetDofFarTransitionRegion(FarTransitionRegion);
  Object->SetModified(true);
  camera->SetDofNearBlurScale(NearBlurScale);
  Object->SetModified(true);
  camera->SetDofFarBlurScale(FarBlurScale);
  Object->SetModified(true);
  camera->SetDofMinBlendDistance(MinBlendDistance);
  Object->SetModified(true);
  camera->SetDofEffect(DofEffect);
  Object->SetModified(true);
  camera->SetFrustumFov(FrustumFov);
  Object->SetModified(true);
  return QV_OK;
}

Result CCameraDataControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The base part is copied before the type of the target is tested. With a target of another
  // class the answer is QV_E_BAD_DATA, but its data-control part has already been replaced.
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CCameraDataControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The copy runs through the field table, so a member added to Fields is copied without a change
  // here, and one left out of the table is not.
  Fields().Copy(*this, *t);
  return QV_OK;
}

const TFieldTable<CCameraDataControl>& CCameraDataControl::Fields() {
  // The names are static because the table that refers to them also outlives the call. The 4
  // passed to Enum below has to equal the number of names: a fifth mode needs both a name here and
  // a 5 there.
  static const WString kDof[] = {u"DOF_None", u"DOF_Gauss", u"DOF_CoC", u"DOF_Hybrid"};
  static const TFieldTable<CCameraDataControl> table(u"CCameraDataControl Member", {
      Field<&CCameraDataControl::EyeUpRotData>(u"EyeUpRotData"),
      Field<&CCameraDataControl::FocalDistance>(u"FocalDistance"),
      Field<&CCameraDataControl::FocalRange>(u"FocalRange"),
      Field<&CCameraDataControl::Blurness>(u"Blurness"),
      Field<&CCameraDataControl::NearTransitionRegion>(u"NearTransitionRegion"),
      Field<&CCameraDataControl::FarTransitionRegion>(u"FarTransitionRegion"),
      Field<&CCameraDataControl::NearBlurScale>(u"NearBlurScale"),
      Field<&CCameraDataControl::FarBlurScale>(u"FarBlurScale"),
      Field<&CCameraDataControl::MinBlendDistance>(u"MinBlendDistance"),
      Field<&CCameraDataControl::FrustumFov>(u"FrustumFov"),
      Field<&CCameraDataControl::DofEffect>(u"DofEffect").Enum(kDof, 4),
  });
  return table;
}

Result CCameraFovBaseControl::ApplyData() {
  auto* camera = TargetAs<ICameraAttributes>(Object);
  if (camera == nullptr) return QV_E_INVALID_ARG;
  // Writes the same camera property as the last setter of CCameraDataControl, so when both
  // controls drive one camera the later ApplyData decides the field of view.
  camera->SetFrustumFov(Fov);
  Object->SetModified(true);
  return QV_OK;
}

Result CCameraFovBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCameraFovBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The type is tested before anything is written, so a target of the wrong class is left
  // untouched.
  auto* t = ObjectCast<CCameraFovBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Fov = Fov;
  return CDataControl::CopyTo(target, displaced);
}

Result CCameraFovBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPart(*this, stream, link, progress));
  // Fov directly follows the data part in both loaders and in Save. Anything added to one of the
  // three has to be added to the others at the same place.
  return ReadValue(stream, Fov);
}

Result CCameraFovBaseControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPartLegacy(*this, stream, link, progress));
  return ReadValue(stream, Fov);
}

Result CCameraFovBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteValue(stream, Fov);
}

void CCameraFovBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CameraFovBaseControlData");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Fov", &Fov, false);
  visitor.LeaveGroup();
  // The base members are described after LeaveGroup, so they appear beside this class's group and
  // not inside it.
  CDataControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- materials

namespace {

// Shared by the full material control and the light-only one. It does not invalidate the material;
// the callers do that once, after their last write.
void WriteMaterialLighting(IMaterialAttributes& m, const Rgb& ambient, const Rgb& diffuse, const Rgb& specular,
                           float shininess, float shineStrength, float selfIllum, float opacity) {
  m.SetAmbient(ambient);
  m.SetDiffuse(diffuse);
  m.SetSpecular(specular);
  m.SetShininess(shininess);
  m.SetShineStrength(shineStrength);
  m.SetSelfIllum(selfIllum);
  m.SetOpacity(opacity);
}

Result WriteTextureWeights(IMaterialAttributes& m, const std::array<float, kMaterialChannelCount>& weights) {
  // The first channel that fails ends the loop and its result goes to the caller. If channel 5
  // fails, channels 0 to 4 already hold their new weights and the rest keep the old ones.
  for (std::uint32_t i = 0; i < kMaterialChannelCount; ++i) QV_TRY(m.SetTextureWeight(i, weights[i]));
  return QV_OK;
}

}  // namespace

Result CMaterialDataControl::ApplyData() {
  auto* material = TargetAs<IMaterialAttributes>(Object);
  if (material == nullptr) return QV_E_INVALID_ARG;
  WriteMaterialLighting(*material, Ambient, Diffuse, Specular, Shininess, ShineStrength, SelfIllum, Opacity);
  QV_TRY(WriteTextureWeights(*material, TextureWeights));
  // Invalidate comes once, after the lighting and the weights, and is reached only when every
  // weight has been accepted.
  material->Invalidate();
  return QV_OK;
}

Result CMaterialDataControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

std::uint64_t CMaterialDataControl::GetMemorySize() const {
  // The three colours are ambient, diffuse and specular; the four floats are shininess, shine
  // strength, self-illumination and opacity. The weights lie inside the object, so sizeof covers
  // them: 13 floats of 4 bytes add 52. A new value member has to be added to this sum.
  return CDataControl::GetMemorySize() + 3 * sizeof(Rgb) + 4 * sizeof(float) + sizeof(TextureWeights);
}

Result CMaterialLightBaseControl::ApplyData() {
  auto* material = TargetAs<IMaterialAttributes>(Object);
  if (material == nullptr) return QV_E_INVALID_ARG;
  // The lighting half of CMaterialDataControl: the same seven values go out through the same
  // helper, while the texture weights of the material stay as they are.
  WriteMaterialLighting(*material, Ambient, Diffuse, Specular, Shininess, ShineStrength, SelfIllum, Opacity);
  material->Invalidate();
  return QV_OK;
}

const TFieldTable<CMaterialLightBaseControl>& CMaterialLightBaseControl::Fields() {
  using C = CMaterialLightBaseControl;
  // These are the seven values ApplyData writes. The table and the argument list there are
  // maintained separately, so a new lighting value has to be entered in both.
  static const TFieldTable<C> table(u"CMaterialLightBaseControl Member", {
      Field<&C::Ambient>(u"Ambient"),
      Field<&C::Diffuse>(u"Diffuse"),
      Field<&C::Specular>(u"Specular"),
      Field<&C::Shininess>(u"Shininess"),
      Field<&C::ShineStrength>(u"ShineStrength"),
      Field<&C::SelfIllum>(u"SelfIllum"),
      Field<&C::Opacity>(u"Opacity"),
  });
  return table;
}

Result CMaterialTextureBaseControl::ApplyData() {
  auto* material = TargetAs<IMaterialAttributes>(Object);
  if (material == nullptr) return QV_E_INVALID_ARG;
  // The other half: only the channel weights are written, and the lighting values of the material
  // are not touched.
  QV_TRY(WriteTextureWeights(*material, Weights));
  material->Invalidate();
  return QV_OK;
}

void CMaterialTextureBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMaterialTextureBaseControl Member");
  visitor.EnterGroup();
  // The name and the weight are picked by the same index. The visitor receives the address of the
  // live element, not a copy of its value.
  for (std::uint32_t i = 0; i < kMaterialChannelCount; ++i) visitor.MemberFloat(kTextureWeightNames[i], &Weights[i], false);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

Result CMaterialUvBaseControl::ApplyData() {
  auto* material = TargetAs<IMaterialAttributes>(Object);
  if (material == nullptr) return QV_E_INVALID_ARG;
  // Each channel gets rotation, translation and scale before the next one starts. A setter that
  // fails ends the method there, so earlier channels are already changed and Invalidate is not
  // reached.
  for (std::uint32_t i = 0; i < kMaterialChannelCount; ++i) {
    const Channel& c = Channels[i];
    QV_TRY(material->SetTexUvRotate(i, c.Rotate));
    QV_TRY(material->SetTexUvTranslate(i, c.Translate[0], c.Translate[1]));
    QV_TRY(material->SetTexUvScale(i, c.Scale[0], c.Scale[1]));
  }
  material->Invalidate();
  return QV_OK;
}

void CMaterialUvBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMaterialUvBaseControl Member");
  visitor.EnterGroup();
  // The labels repeat for every channel and carry no number. Only the position tells the channels
  // apart: entries four to six, for example, belong to channel 1.
  for (Channel& c : Channels) {
    FloatPair(visitor, u"TexUvTranslate", c.Translate);
    FloatPair(visitor, u"TexUvScale", c.Scale);
    visitor.MemberFloat(u"TexUvRotate", &c.Rotate, false);
  }
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- scene, image lighting

Result CAmbientLightBaseControl::ApplyData() {
  auto* scene = TargetAs<ISceneAttributes>(Object);
  if (scene == nullptr) return QV_E_INVALID_ARG;
  // The ambient colour belongs to the scene and not to a light, so the controlled object has to
  // offer the scene interface; a light would be refused here.
  scene->SetAmbientColor(AmbientColor);
  Object->SetModified(true);
  return QV_OK;
}

const TFieldTable<CAmbientLightBaseControl>& CAmbientLightBaseControl::Fields() {
  static const TFieldTable<CAmbientLightBaseControl> table(u"CAmbientLightBaseControl Member", {
      Field<&CAmbientLightBaseControl::AmbientColor>(u"Ambient Color"),
  });
  return table;
}

Result CIblImageBaseControl::ApplyData() {
  auto* ibl = TargetAs<IImageLightAttributes>(Object);
  if (ibl == nullptr) return QV_E_INVALID_ARG;
  // Neither image is tested first. Whatever the two members hold, null included, is passed to the
  // setters.
  ibl->SetFirstImage(FirstImage);
  Object->SetModified(true);
  ibl->SetSecondImage(SecondImage);
  Object->SetModified(true);
  ibl->SetBlendWeight(Weight);
  Object->SetModified(true);
  return QV_OK;
}

void CIblImageBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CIblImageBaseControl Member");
  visitor.EnterGroup();
  // Objects are passed to the visitor as they are, whereas the plain float below goes by address.
  visitor.MemberObject(u"1st Image", FirstImage);
  visitor.MemberObject(u"2nd Image", SecondImage);
  visitor.MemberFloat(u"Weight", &Weight, false);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- Substance

Result CSubstanceBaseControl::ApplyData() {
  // The order of the tests decides the answer. A missing object is an error even with no values to
  // apply, while an object of the wrong family is noticed only once there are values, because an
  // empty map returns QV_NOTHING before the cast.
  if (Object == nullptr) return QV_E_INVALID_ARG;
  if (Values.empty()) return QV_NOTHING;
  auto* substance = TargetAs<ISubstanceTarget>(Object);
  if (substance == nullptr) return QV_E_INVALID_ARG;
  const Result r = substance->ApplySubstanceValues(Values);
  // Other success codes of the target are folded into QV_OK.
  return Failed(r) ? r : QV_OK;
}

Result CSubstanceBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSubstanceBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // SlaveMode is the only member copied here, and also the only one Save writes. Values is filled
  // at run time and is carried over by neither.
  t->SlaveMode = SlaveMode;
  return QV_OK;
}

Result CSubstanceBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPart(*this, stream, link, progress));
  return ReadI32(stream, SlaveMode);
}

Result CSubstanceBaseControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Differs from Load only in how the leading data part is parsed; SlaveMode follows it in the
  // same form.
  QV_TRY(LoadDataPartLegacy(*this, stream, link, progress));
  return ReadI32(stream, SlaveMode);
}

Result CSubstanceBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // Has to mirror the ReadI32 in both loaders, so SlaveMode must remain a 32-bit integer.
  return WriteValue(stream, SlaveMode);
}

void CSubstanceBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  // The names go by value, 0 for OBJECT_STATE and 1 for IDENTITY, and the 2 passed below is their
  // number.
  static const WString kModes[] = {u"OBJECT_STATE", u"IDENTITY"};
  visitor.BeginGroup(u"CSubstanceBaseControl Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"SlaveMode", &SlaveMode, kModes, 2, false);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CSubstanceBaseControl::GetMemorySize() const {
  // An estimate: each map entry counts as its key and value plus four pointers for the links of
  // its node. With 8-byte pointers, three entries add 96 bytes on top of the pairs. Memory that a
  // value allocates for itself is not included.
  return CDataControl::GetMemorySize() + sizeof(SlaveMode) + sizeof(Values) +
         Values.size() * (sizeof(SubstanceValueMap::value_type) + 4 * sizeof(void*));
}

// ---------------------------------------------------------------- soft body

Result CPhysicsSoftBaseControl::ApplyData() {
  // An inactive control answers QV_NOTHING before the object is looked at, so having no object is
  // an error only while it is active. Without realtime data the call succeeds and leaves the
  // object alone.
  if (!Active) return QV_NOTHING;
  if (Object == nullptr) return QV_E_INVALID_ARG;
  if (!RealtimeData) return QV_OK;
  // Geometry is written directly; any other object has to offer ISoftBodyRealtime, handled further
  // down by the same rules.
  if (auto* g = ObjectCast<CGeometry>(Object)) {
    // The positions replace the mesh's world positions when both hold as
    // many; the mesh then has its normals recomputed.
    if (!g->IsWorldXYZUpdated()) g->UpdateWorldXYZ(false);
    // The count is compared only after the world positions have been brought up to date. With 500
    // points on both sides they are copied; with 480 against 500 the mesh keeps its own. The
    // pointer test skips the copy when both already share one buffer, where Assign would read from
    // the array it is changing.
    if (RealtimeXYZ.size() == g->WorldXYZ.size() && g->WorldXYZ.GetData() != RealtimeXYZ.data()) {
      // Reached with both sides empty. An empty vector may return a null data pointer, so the
      // array is cleared and not assigned from it.
      if (RealtimeXYZ.empty())
        g->WorldXYZ.Clear();
      else
        QV_TRY(g->WorldXYZ.Assign(RealtimeXYZ.size(), RealtimeXYZ.data()));
    }
    // Marks the positions as current, so that the next test of IsWorldXYZUpdated does not lead to
    // a recalculation that overwrites them. This and the request for normals also happen when the
    // counts differed and nothing was copied.
    g->MarkWorldXYZUpdated(true);
    g->ReCalculateNormal = true;
    return QV_OK;
  }
  auto* body = TargetAs<ISoftBodyRealtime>(Object);
  if (body == nullptr) return QV_E_INVALID_ARG;
  // Preparation has to come before the position count is asked for, since that count decides
  // whether the positions fit. A body that is already prepared is not prepared again.
  if (!body->IsRealtimePrepared()) QV_TRY(body->PrepareRealtime());
  if (RealtimeXYZ.size() == body->GetRealtimePositionCount() && body->GetRealtimePositions() != RealtimeXYZ.data()) {
    if (RealtimeXYZ.empty())
      body->ClearRealtimePositions();
    else
      QV_TRY(body->AssignRealtimePositions(RealtimeXYZ.size(), RealtimeXYZ.data()));
  }
  // Set whether or not positions were copied, just as the mesh branch sets its flags.
  body->SetRealtimeFlags();
  return QV_OK;
}

Result CPhysicsSoftBaseControl::RemapReferences(const CloneMap& map) {
  if (Reference == nullptr) return QV_OK;
  // A reference to a node that was cloned along moves to the clone. One that is not in the map
  // lies outside the cloned set and keeps pointing to the original node.
  auto it = map.find(Reference);
  if (it != map.end()) Reference = ObjectCast<CNode>(it->second);
  return QV_OK;
}

Result CPhysicsSoftBaseControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (Reference != nullptr) {
    // The filter stores the address of this string, so it needs a named local that lives until
    // FindObject has returned.
    const WString name = Reference->GetName();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &rtti::CNode;
    filter.Derived = true;
    // The old node is not kept as a fallback: whatever the search under root yields, null
    // included, becomes the new reference.
    Reference = ObjectCast<CNode>(root->FindObject(filter));
  }
  return CControl::RelinkByName(root);
}

Result CPhysicsSoftBaseControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPhysicsSoftBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CPhysicsSoftBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The copy points to the same node as the source at first; RemapReferences can then move it to
  // the cloned node. The realtime positions are not copied.
  t->Reference = Reference;
  return QV_OK;
}

Result CPhysicsSoftBaseControl::LoadReference(CIoStream& stream, CMemberLink& link) {
  // Class versions up to 100 stored no reference, so nothing may be consumed for them. From 101 on
  // the reference is read here, but the pointer is set only in ResolveReferences.
  if (StoredClassVersion(stream, rtti::CPhysicsSoftBaseControl) <= 100) return QV_OK;
  return StreamReadObjectReference64(stream, link);
}

Result CPhysicsSoftBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPart(*this, stream, link, progress));
  return LoadReference(stream, link);
}

Result CPhysicsSoftBaseControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadDataPartLegacy(*this, stream, link, progress));
  return LoadReference(stream, link);
}

Result CPhysicsSoftBaseControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base goes first because its references were read first, and ResolveNextReference hands
  // them out in sequence.
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // Must use the same limit as LoadReference. Otherwise an old record would take a reference that
  // belongs to another object.
  if (StoredClassVersion(stream, rtti::CPhysicsSoftBaseControl) > 100)
    Reference = ObjectCast<CNode>(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CPhysicsSoftBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // Written even when it is null, because the loaders expect an entry for every version above 100.
  return WriteObjectReference(stream, Reference);
}

void CPhysicsSoftBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsSoftBaseControl Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Reference", Reference);
  visitor.BeginGroup(u"Update Data");
  visitor.EnterGroup();
  visitor.BeginList(u"Realtime XYZ", static_cast<std::int32_t>(RealtimeXYZ.size()));
  for (std::size_t i = 0; i < RealtimeXYZ.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    // The visitor gets a pointer to x alone, so it depends on x, y and z lying next to each other
    // in CVector3<float>.
    visitor.MemberVector3(u"Realtime XYZ", &RealtimeXYZ[i].x, true);
  }
  // Two groups are open at this point: this call closes "Update Data", the next one the group of
  // the class.
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CPhysicsSoftBaseControl::GetMemorySize() const {
  // Uses the capacity and not the size, since reserved memory is occupied too: room for 1000
  // vectors of 12 bytes counts as 12000 even when fewer are in use.
  return CDataControl::GetMemorySize() + sizeof(void*) + sizeof(RealtimeXYZ) +
         RealtimeXYZ.capacity() * sizeof(CVector3<float>) + 1;
}

// ---------------------------------------------------------------- particles, rigid data

Result CParticleDataControl::SetControlledObject(CTelra* object) {
  // Null passes, so the control can be detached. An object that is not a particle system is
  // refused before the base is called, and the current object stays in place.
  if (object != nullptr && !object->GetRtti().IsA(rtti::CParticles)) return QV_E_INVALID_ARG;
  return CControl::SetControlledObject(object);
}

Result CParticleDataControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPhysicsBaseRigidData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Goes straight to CBase, with no data-control part in the stream, and turns any success code
  // into QV_OK.
  const Result r = CBase::Load(stream, link, progress);
  return Failed(r) ? r : QV_OK;
}

Result CPhysicsBaseRigidData::Save(CIoStream& stream, CProgress* progress) const {
  const Result r = CBase::Save(stream, progress);
  return Failed(r) ? r : QV_OK;
}

Result CPhysicsBaseRigidData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  // Adds no members of its own to the copy and does not test the class of the target itself.
  const Result r = CBase::CopyTo(target, replaced);
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
