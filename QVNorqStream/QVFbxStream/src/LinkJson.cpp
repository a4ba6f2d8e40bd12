/*
 * Writes a JSON description beside an FBX file: materials with their textures, cloth settings and
 * collision shapes. ParseLinkJson walks the node tree and lets LinkJsonWriter fill one rapidjson
 * document in memory, which is turned into text and put in the target's place only at the end.
 * Entries are nested by object name through a find-or-create step, so equal names under one parent
 * share an entry and later values replace earlier ones. Texture paths come from the caller's
 * tables, so the images have to be exported before this runs.
 */
#include "qv/object/Helpers.h"
#include "qv/fbxstream/LinkJson.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "qv/character/AvatarProfile.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/kernel/KernelLog.h"
#include "qv/materials/Materials.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXShapeData.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"

namespace QV {
namespace {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Names in the file: the engine's text through the ANSI code page, then
// UTF-8, as every key of the file is written.
std::string Key(const WString& text) { return AnsiToUtf8(WideToAnsi(text)); }

// Holds the document under construction. The tables are kept by reference and must outlive the
// writer, while the FBX path is copied.
class LinkJsonWriter {
 public:
  LinkJsonWriter(const WString& fbxPath, const LinkJsonTables& tables) : FbxPath(fbxPath), Tables(tables) {
    Document.SetObject();
  }

  // Finds or creates a child object; a parent of another kind is turned into an empty object
  // first. The returned reference is good only until another member is added to the same parent,
  // because rapidjson may then move the member array. Finish one child before creating its
  // sibling.
  Value& Object(Value& parent, const std::string& name) {
    if (!parent.IsObject()) parent.SetObject();
    if (parent.HasMember(name.c_str())) return parent[name.c_str()];
    parent.AddMember(Value(name.c_str(), Alloc()), Value(rapidjson::kObjectType), Alloc());
    return parent[name.c_str()];
  }
  // AddMember does not look for an existing name and would leave two members with the same key, so
  // a present one is overwritten. Assignment in rapidjson moves, which leaves value null
  // afterwards.
  void Set(Value& parent, const std::string& name, Value value) {
    if (parent.HasMember(name.c_str())) {
      parent[name.c_str()] = value;
      return;
    }
    parent.AddMember(Value(name.c_str(), Alloc()), value, Alloc());
  }
  void Text(Value& parent, const std::string& name, const std::string& text) {
    Set(parent, name, Value(text.c_str(), Alloc()));
  }
  // Widening keeps the float's exact value, so 0.1f appears in the file as 0.10000000149011612. An
  // infinite or NaN number makes rapidjson's writer stop by default, and ParseLinkJson then
  // returns QV_E_FAIL.
  void Number(Value& parent, const std::string& name, float v) { Set(parent, name, Value(static_cast<double>(v))); }
  void Flag(Value& parent, const std::string& name, bool v) { Set(parent, name, Value(v)); }
  void Array(Value& parent, const std::string& name, std::initializer_list<float> values) {
    Value a(rapidjson::kArrayType);
    for (float v : values) a.PushBack(Value(static_cast<double>(v)), Alloc());
    Set(parent, name, std::move(a));
  }
  // Scaled from 0..1 to 0..255 without rounding or clamping: 0.5 is written as 127.5.
  void Colour(Value& parent, const std::string& name, const CVector3<float>& c) {
    Array(parent, name, {c.x * 255.0f, c.y * 255.0f, c.z * 255.0f});
  }

  // The exported file of an image, relative to the FBX file's folder ("."
  // in front, forward slashes); empty when the export wrote none.
  std::string TexturePath(const CBase* image) const {
    auto it = Tables.ExportedTextures.find(image);
    if (it == Tables.ExportedTextures.end() || it->second.empty()) return {};
    return Relative(it->second[0]);
  }
  // With the folder d:\out, the file d:\out\tex\b.png becomes ./tex/b.png. The prefix test
  // compares plain text including case; a file outside the folder keeps its full path and only has
  // its slashes turned.
  std::string Relative(const WString& file) const {
    WString folder = GetFolderPath(FbxPath);
    WString path = file;
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) path = u"." + path.substr(folder.size());
    for (char16_t& c : path)
      if (c == u'\\') c = u'/';
    return WideToUtf8(path);
  }

  void ChannelProperties(Value& entry, const CStandardMaterial& m, std::uint32_t channel) {
    Number(entry, "Strength", m.TextureWeight[channel] * 100.0f);
    Array(entry, "Offset", {m.TexUvTranslate[channel][0], m.TexUvTranslate[channel][1]});
    Array(entry, "Tiling", {m.TexUvScale[channel][0], m.TexUvScale[channel][1]});
  }

  // The channel number is both the material's texture slot and the index into the name table, so
  // the table's order must not change. A slot gets an entry only when an image stands behind its
  // texture; slot 11 is left out even then.
  void Textures(Value& textures, const CStandardMaterial& m) {
    static const char* const kChannel[13] = {"Metallic",     "Base Color", "Specular", "Roughness", "Glow",
                                             "Displacement", "Opacity",    "Blend",    "Normal",    "Reflection",
                                             "Refraction",   "Cube",       "AO"};
    for (std::uint32_t channel = 0; channel < 13; ++channel) {
      if (channel == 11) continue;
      CTexture* texture = m.GetTexture(channel);
      auto* map = ObjectCast<CTextureMap>(texture);
      if (map && ObjectCast<CImage>(map->GetSource())) {
        Value& entry = Object(textures, kChannel[channel]);
        Text(entry, "Texture Path", TexturePath(map->GetSource()));
        ChannelProperties(entry, m, channel);
        if (channel == 7) {
          static const char* const kBlend[3] = {"Multiply", "Addition", "Overlay"};
          Text(entry, "Blend Mode", m.DiffTexBlend >= 0 && m.DiffTexBlend < 3 ? kBlend[m.DiffTexBlend] : "");
        }
        if (channel == 5) {
          Text(entry, "Displacement Map", m.VectorDisplacement ? "Vector Displacement" : "Gray Scale Displacement");
          // An edge factor of 1 gives level 0, a factor of 9 gives level 4.
          Number(entry, "Tessellation Level", (m.EdgeFactor - 1.0f) * 0.5f);
          Number(entry, "Multiplier", m.DisplacementMultiplier);
          Number(entry, "Gray-scale Base Value", m.Threshold);
        }
        continue;
      }
      // One slot can hold a normal and a bump texture together. Each part with an image gets its
      // own entry, and both repeat the strength, offset and tiling of the shared slot.
      if (auto* pair = ObjectCast<CNormalBumpTex>(texture)) {
        const std::pair<CTexture*, const char*> parts[2] = {{pair->GetNormalTexture(), "Normal"},
                                                           {pair->GetBumpTexture(), "Bump"}};
        for (const auto& [part, key] : parts) {
          auto* partMap = ObjectCast<CTextureMap>(part);
          if (!partMap || !ObjectCast<CImage>(partMap->GetSource())) continue;
          Value& entry = Object(textures, key);
          Text(entry, "Texture Path", TexturePath(partMap->GetSource()));
          ChannelProperties(entry, m, channel);
        }
      }
    }
  }

  void Material(Value& materials, const CStandardMaterial& m, bool hair, bool brow) {
    Value& e = Object(materials, Key(m.GetName()));
    const bool pbr = m.GetShaderType() == CStandardMaterial::kShaderPbr;
    Text(e, "Material Type", pbr ? "Pbr" : "Tra");
    std::int32_t uv = 0;
    // The file has one UV index per material, so the first slot holding a texture map decides, in
    // the order base color, normal, opacity, roughness, metallic, specular. With none of them
    // filled the index is 0.
    for (std::uint32_t channel : {1u, 8u, 6u, 3u, 0u, 2u})
      if (auto* map = ObjectCast<CTextureMap>(m.GetTexture(channel))) {
        uv = static_cast<std::int32_t>(map->uUvwChannel);
        break;
      }
    Set(e, "MultiUV Index", Value(uv));
    if (hair) Text(e, "Node Type", "Hair");
    else if (brow) Text(e, "Node Type", "Brow");
    Flag(e, "Two Side", m.TwoSided);
    Colour(e, "Diffuse Color", m.Diffuse);
    Colour(e, "Ambient Color", m.Ambient);
    Colour(e, "Specular Color", m.Specular);
    Number(e, "Opacity", m.Opacity);
    Number(e, "Self Illumination", m.SelfIllum);
    if (m.GetShaderType() == CStandardMaterial::kShaderLegacy) {
      Number(e, "Specular", m.ShineStrength);
      Number(e, "Glossiness", m.Shininess);
    }
    Textures(Object(e, "Textures"), m);
    // Only PBR materials of subtype 1 or 2 get this block; for the rest the key is absent.
    if (pbr && (m.PbrSubtype == 1 || m.PbrSubtype == 2)) {
      Value& s = Object(e, "Subsurface Scatter");
      Colour(s, "Falloff", m.FalloffColor);
      Number(s, "Radius", m.Radius);
      Number(s, "Distribution", m.Distribution);
      Number(s, "IOR", m.IOR);
      Number(s, "DecayScale", m.DecayScale);
      Number(s, "Lerp", m.Lerp);
    }
  }

  // The cloth settings of each material of a cloth body's mesh, and the
  // collision shapes of each bone's body.
  Result Physics(Value& physics, CNode& root) {
    for (CPhysXBody* body : CollectDistinct<CPhysXBody>(root, true)) {
      if (body->ObjectType == PXOT_CLOTH) QV_TRY(SoftCloth(physics, *body));
      CollisionShapes(physics, *body);
    }
    return QV_OK;
  }

  Result SoftCloth(Value& physics, const CPhysXBody& body) {
    auto* mesh = ObjectCast<CTriMesh>(body.GetControlledObject());
    if (mesh == nullptr) return QV_OK;
    for (CStandardMaterial* material : CollectDistinct<CStandardMaterial>(*mesh)) {
      std::vector<CPhysXClothData*> cloths;
      QV_TRY(body.CollectClothDataByMaterial(material, cloths));
      // Checked before any entry is created, so materials without cloth data leave no empty
      // objects in the file.
      if (cloths.empty()) continue;
      const CPhysXClothData& c = *cloths.front();
      CPhysXClothData::StiffnessConfig stretch, bending;
      QV_TRY(c.GetStiffnessConfig(0, stretch));
      QV_TRY(c.GetStiffnessConfig(3, bending));
      Value& e = Object(Object(Object(Object(Object(physics, "Soft Physics"), "Meshes"), Key(mesh->GetName())),
                               "Materials"),
                        Key(material->GetName()));
      Flag(e, "Activate Physics", body.BodyActive);
      Flag(e, "Use Global Gravity", c.EnableGravity);
      // The key is written only when the weight image has an exported file. Its path also goes
      // through the ANSI code page, unlike the paths in Textures.
      if (const std::string path = TexturePath(body.GetWeightImage(material)); !path.empty())
        Text(e, "Weight Map Path", Key(Utf8ToWide(path)));
      Number(e, "Mass", c.ClothMass);
      Number(e, "Friction", c.FrictionCoefficient);
      Number(e, "Damping", c.DampingCoefficient.x);
      Number(e, "Drag", c.LinearDragCoefficient.x);
      Number(e, "Solver Frequency", c.SolverFrequency);
      Number(e, "Tether Limit", c.TetherStretchLimit);
      // The file counts softness where the engine counts stiffness, hence the inversion: a tether
      // stiffness of 0.75 gives 25, and 0.875 gives 12.5, rounded to 13.
      Number(e, "Elasticity", Percent(1.0f - c.TetherStiffness));
      Number(e, "Stretch", Percent(1.0f - stretch.Stiffness));
      Number(e, "Bending", Percent(1.0f - bending.Stiffness));
      const CVector3<float>& inertia = c.LinearInertiaScale;
      Array(e, "Inertia", {inertia.x * 10.0f, inertia.y * 10.0f, inertia.z * 10.0f});
      Flag(e, "Soft Vs Rigid Collision", c.EnableCollideWithRigidBody);
      Number(e, "Soft Vs Rigid Collision_Margin", c.ContactOffset);
      Flag(e, "Self Collision", c.EnableSelfCollision);
      Number(e, "Self Collision Margin", c.SelfCollisionDistance);
      Number(e, "Stiffness Frequency", c.StiffnessFrequency);
    }
    return QV_OK;
  }

  // Box, sphere and capsule shapes are written; the world values are those
  // of the shape's own frame turned onto its bound axis (the shape's long
  // axis is its X axis), placed by its local transform and then by the
  // bone.
  void CollisionShapes(Value& physics, const CPhysXBody& body) {
    auto* bone = ObjectCast<CNode>(body.GetControlledObject());
    CPhysXRigidData* rigid = body.GetRigidData();
    if (bone == nullptr || rigid == nullptr || rigid->GetShape() == nullptr) return;
    for (CPhysXShapeData* shape : CollectDistinct<CPhysXShapeData>(*rigid->GetShape(), true)) {
      // Indexed by ShapeType, with a null name for the type that is not written. The range check
      // has to come before the table lookup.
      static const char* const kType[] = {"Box", nullptr, "Sphere", "Capsule"};
      if (shape->ShapeType < ST_Box || shape->ShapeType > ST_Capsule || !kType[shape->ShapeType]) continue;
      static const char* const kAxis[] = {"X", "Y", "Z"};
      const std::int32_t axis = shape->ShapeAxisType;
      Value& e = Object(Object(Object(physics, "Collision Shapes"), Key(bone->GetName())), Key(shape->GetName()));
      Flag(e, "Bone Active", body.BodyActive);
      Text(e, "Bound Type", kType[shape->ShapeType]);
      Text(e, "Bound Axis", axis >= AT_X && axis <= AT_Z ? kAxis[axis] : "");
      Number(e, "Margin", shape->ContactOffset);
      Number(e, "Friction", shape->DynamicFriction);
      Number(e, "Elasticity", shape->Restitution);
      // Factors apply from left to right: axis turn, then the shape's local transform, then the
      // bone. Swapping them would turn the shape about the wrong origin.
      const CMatrix4<float> world = AxisTurn(axis) * shape->ShapeLocalTransform.GetMatrix() * bone->WorldMatrix;
      CMatrix3<float> rotation;
      CVector3<float> translation, scale;
      DecomposeMatrix4(world, rotation, translation, scale);
      const CQuaternion<float> q = CQuaternion<float>::MakeFromMatrix3(rotation);
      Array(e, "WorldTranslate", {translation.x, translation.y, translation.z});
      Array(e, "WorldRotationQ", {q.x, q.y, q.z, q.w});
      Array(e, "WorldScale", {scale.x, scale.y, scale.z});
      if (shape->ShapeType == ST_Box) {
        const CVector3<float>& h = shape->HalfExtents;
        Array(e, "Extent", {h.x * 2.0f, h.y * 2.0f, h.z * 2.0f});
      } else {
        Number(e, "Radius", shape->Radius);
        if (shape->ShapeType == ST_Capsule) Number(e, "Capsule Length", shape->HalfHeight * 2.0f);
      }
    }
  }

  // The rotation that turns the X axis onto the bound axis (Y or Z).
  static CMatrix4<float> AxisTurn(std::int32_t axis) {
    // The first row is where the X axis lands: (0, 1, 0) for Y and (0, 0, 1) for Z. The minus sign
    // in each matrix keeps it a pure rotation without mirroring. For any other axis the matrix
    // stays as its default constructor made it.
    CMatrix3<float> turn;
    if (axis == AT_Y) turn = CMatrix3<float>(0, 1, 0, -1, 0, 0, 0, 0, 1);
    if (axis == AT_Z) turn = CMatrix3<float>(0, 0, 1, 0, 1, 0, -1, 0, 0);
    return CMatrix4<float>(turn);
  }

  // A share in percent, rounded half away from zero.
  static float Percent(float share) { return std::round(share * 100.0f); }

  // Strings and members must come from this one allocator, since they live in the document's tree
  // and are freed with it.
  Allocator& Alloc() { return Document.GetAllocator(); }

  rapidjson::Document Document;
  WString FbxPath;
  const LinkJsonTables& Tables;
};

}  // namespace

// Despite its name this parses nothing: content already in the JSON file is not read and gets
// replaced. For a.fbx the target is a.json in the same folder.
Result ParseLinkJson(CNode& root, const WString& fbxPath, const LinkJsonTables& tables) {
  KernelLogInfo("ParseLinkJson");
  WString jsonPath = fbxPath;
  if (const std::size_t dot = jsonPath.rfind(u'.'); dot != WString::npos) jsonPath.resize(dot);
  jsonPath += u".json";
  const std::string nativePath = ToNativePath(jsonPath);
  // Tests the target before the tree is walked: an existing file only has to open for reading, a
  // missing one is created empty. If that fails the result is QV_E_INVALID_ARG, while later file
  // errors give QV_E_FAIL.
  if (std::FILE* probe = std::fopen(nativePath.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    KernelLogInfo("ParseLinkJson - File NOT Exists");
    std::FILE* made = std::fopen(nativePath.c_str(), "wb");
    if (!made) return QV_E_INVALID_ARG;
    KernelLogInfo("ParseLinkJson - File NOT Exists. After open file");
    std::fclose(made);
    KernelLogInfo("ParseLinkJson - File NOT Exists. After close file");
  }
  LinkJsonWriter w(fbxPath, tables);
  KernelLogInfo("ParseLinkJson - After Initialize");
  WString title = GetFileName(fbxPath);
  if (const std::size_t dot = title.rfind(u'.'); dot != WString::npos) title.resize(dot);
  const std::string fileKey = Key(title);
  Value& file = w.Object(w.Document, fileKey);
  w.Text(file, "Version", "1.10.1822.1");
  Value& scene = w.Object(file, "Scene");
  w.Flag(scene, "Name", true);
  w.Flag(scene, "SupportShaderSelect", tables.ShaderSelect);
  KernelLogInfo("ParseLinkJson - After scene");
  // Adding this member to file may move its earlier ones, so the scene reference must not be used
  // from here on.
  Value& object = w.Object(w.Object(file, "Object"), fileKey);
  // Only the first profile found counts; without one the key is left out.
  for (CAvatarProfile* profile : CollectDistinct<CAvatarProfile>(root)) {
    w.Text(object, "Generation", Key(profile->Generation));
    break;
  }
  if (!tables.NoPhysics) QV_TRY(w.Physics(w.Object(object, "Physics"), root));
  Value& meshes = w.Object(object, "Meshes");
  for (CTriMesh* mesh : CollectDistinct<CTriMesh>(root)) {
    Value& materials = w.Object(w.Object(meshes, Key(mesh->GetName())), "Materials");
    // Hair and brow are told by the custom id of the mesh's parent, not of the mesh. 0x0F000150
    // lies in the hair range, 0x0F000200 does not; a mesh without a parent node keeps 0 and is
    // neither.
    std::uint32_t parentId = 0;
    if (auto* parent = ObjectCast<CNode>(mesh->GetParent())) parentId = parent->CustomID;
    const bool hair = (parentId >= 0x0F000100u && parentId <= 0x0F0001FFu) || parentId == 0x0F001300u;
    const bool brow = parentId == 0x0F001200u;
    for (CStandardMaterial* m : CollectDistinct<CStandardMaterial>(*mesh)) w.Material(materials, *m, hair, brow);
  }
  KernelLogInfo("ParseLinkJson - After objects");
  rapidjson::StringBuffer text;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
  writer.SetIndent(' ', 4);
  // The text is complete in memory before a file is opened for it, so a failure here leaves the
  // target's content alone.
  if (!w.Document.Accept(writer)) return QV_E_FAIL;
  // A unique file beside the target, renamed over it once written whole.
  const std::string temporary = nativePath + ".tmp-" + std::to_string(reinterpret_cast<std::uintptr_t>(&w));
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return QV_E_FAIL;
  static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
  bool ok = std::fwrite(kBom, 1, 3, out) == 3 && std::fwrite(text.GetString(), 1, text.GetSize(), out) == text.GetSize();
  // fclose stands first so that the file is closed even after a failed write. Its own result
  // counts as well, since buffered data may reach the disk only then.
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), nativePath.c_str()) != 0) {
    std::remove(temporary.c_str());
    return QV_E_FAIL;
  }
  KernelLogInfo("ParseLinkJson - After WriteFile");
  return QV_OK;
}

}  // namespace QV
