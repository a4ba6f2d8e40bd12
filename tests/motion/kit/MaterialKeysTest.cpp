// Keying a standard material through its light and texture clip channels,
// the standard materials of an object and the image of a texture channel.
#include <gtest/gtest.h>

#include "qv/materials/MaterialControls.h"
#include "qv/materials/MaterialUvControl.h"
#include "qv/materials/Materials.h"
#include "qv/motion/MaterialKeys.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"

namespace QV {
namespace {

// A light and a texture clip channel, each with key clips at 0 and 1200.
struct KeyedMaterial {
  // Material owns the setup through its CPointer, while Light and Texture are plain pointers to
  // controls that the constructor attaches to it. Use them only while the KeyedMaterial is alive.
  CPointer<CStandardMaterial> Material{new CStandardMaterial};
  CMaterialLightClipControl* Light = new CMaterialLightClipControl;
  CMaterialTextureClipControl* Texture = new CMaterialTextureClipControl;
  // Checks here are EXPECT because a fatal gtest assertion returns a void expression, which a
  // constructor does not allow.
  KeyedMaterial() {
    EXPECT_EQ(Material->AddControl(Light), QV_OK);
    EXPECT_EQ(Material->AddControl(Texture), QV_OK);
    for (std::int32_t i = 0; i < 2; ++i) {
      CClipKey k;
      // Pass 0 keys clip 0 at time 0 and pass 1 keys clip 1 at 1200. ClipID i names the clip added
      // in the same pass, which LightClip(i) and TextureClip(i) read back from Layers[i].
      k.Time = 1200 * i;
      k.ClipID = i;
      // The temporary CPointer holds the new control until the whole statement ends, so it stays
      // alive while AddClip runs.
      EXPECT_EQ(Light->AddClip(CPointer<CMaterialLightControl>(new CMaterialLightControl).Get(), false), QV_OK);
      EXPECT_EQ(Light->SetClipKey(k), QV_OK);
      EXPECT_EQ(Texture->AddClip(CPointer<CMaterialTextureControl>(new CMaterialTextureControl).Get(), false), QV_OK);
      EXPECT_EQ(Texture->SetClipKey(k), QV_OK);
    }
  }
  // The cast is unchecked and holds because the constructor adds nothing but CMaterialLightControl
  // clips to this channel.
  CMaterialLightControl* LightClip(std::size_t i) const {
    return static_cast<CMaterialLightControl*>(Light->Layers[i].Get());
  }
  CMaterialTextureControl* TextureClip(std::size_t i) const {
    return static_cast<CMaterialTextureControl*>(Texture->Layers[i].Get());
  }
};

TEST(MaterialKeys, AKeyGoesIntoTheClipPlayingAtTheTimeInItsOwnTime) {
  struct Case {
    QVTime Time;
    std::size_t Clip;
    QVTime Local;
  };
  // Local is Time minus the start of the clip playing then: 1500 falls in clip 1, so its key lands
  // at 1500 - 1200 = 300. At exactly 1200 clip 1 already plays, so a clip's start belongs to it.
  for (const Case& c : {Case{0, 0, 0}, Case{600, 0, 600}, Case{1200, 1, 0}, Case{1500, 1, 300}}) {
    SCOPED_TRACE(c.Time);
    // A fresh material for each case keeps the counts of one key, and the empty other clip,
    // independent of earlier cases.
    KeyedMaterial m;
    const Rgb grey(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(SetMaterialLightKeyAtTime(m.Material.Get(), c.Time, grey, grey, grey, 0.1f, 0.2f, 0.3f, 0.4f, 0, 50.0f),
              QV_OK);
    ASSERT_EQ(m.LightClip(c.Clip)->GetKeys().size(), 1u);
    EXPECT_EQ(m.LightClip(c.Clip)->GetKeys()[0].Time, c.Local);
    EXPECT_TRUE(m.LightClip(1 - c.Clip)->GetKeys().empty());
    std::array<float, TC_COUNT> weights{};
    weights[2] = 0.75f;
    // Clears the flag after the light key and the setup, so the IsModified check below can pass
    // only through the texture call.
    m.Material->SetModified(false);
    ASSERT_EQ(SetMaterialTextureKeyAtTime(m.Material.Get(), c.Time, weights, 0, 50.0f), QV_OK);
    ASSERT_EQ(m.TextureClip(c.Clip)->GetKeys().size(), 1u);
    EXPECT_EQ(m.TextureClip(c.Clip)->GetKeys()[0].Time, c.Local);
    EXPECT_TRUE(m.Material->IsModified()) << "the texture variant marks the material";

    auto* uv = new CMaterialUvClipControl;
    ASSERT_EQ(m.Material->AddControl(uv), QV_OK);
    for (std::int32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(uv->AddClip(CPointer<CMaterialUVControl>(new CMaterialUVControl).Get(), false), QV_OK);
      CClipKey k;
      k.Time = 1200 * i;
      k.ClipID = i;
      ASSERT_EQ(uv->SetClipKey(k), QV_OK);
    }
    const float shift[2] = {0.25f, 0.5f}, size[2] = {2.0f, 2.0f};
    ASSERT_EQ(SetMaterialUvKeyAtTime(m.Material.Get(), 1, c.Time, shift, size, 0.5f, 0, 50.0f), QV_OK);
    auto* placed = static_cast<CMaterialUVControl*>(uv->Layers[c.Clip].Get());
    // GetKeys takes a list index and not a texture channel, so channel 1 is converted first, as
    // SetMaterialUvKeyAtTime was given the channel itself.
    const auto& keys = placed->GetKeys(UvListIndexFromChannel(1));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Time, c.Local);
    EXPECT_FLOAT_EQ(keys[0].Translate[1], 0.5f);
    EXPECT_TRUE(static_cast<CMaterialUVControl*>(uv->Layers[1 - c.Clip].Get())->GetKeys(UvListIndexFromChannel(1)).empty());
  }
  const Rgb black;
  KeyedMaterial m;
  // Three failures have three codes: no clip playing yet at -50, a material without the clip
  // control, and no material at all.
  EXPECT_EQ(SetMaterialLightKeyAtTime(m.Material.Get(), -50, black, black, black, 0, 0, 0, 0, 0, 50.0f), QV_E_BAD_DATA)
      << "before the first clip";
  CPointer<CStandardMaterial> bare(new CStandardMaterial);
  EXPECT_EQ(SetMaterialLightKeyAtTime(bare.Get(), 0, black, black, black, 0, 0, 0, 0, 0, 50.0f), QV_E_CONTROL_MISSING);
  EXPECT_EQ(SetMaterialTextureKeyAtTime(nullptr, 0, {}, 0, 50.0f), QV_E_NULL_CONTROL_OBJECT);
}

TEST(MaterialKeys, TheStandardMaterialsAndTheImageOfATextureChannel) {
  CPointer<CNode> root(new CNode);
  root->CustomID = 0x02000010u;
  CPointer<CTriMesh> mesh(new CTriMesh);
  ASSERT_EQ(root->AttachChild(mesh.Get()), QV_OK);
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  mesh->SetMaterial(material.Get());
  std::vector<CStandardMaterial*> found;
  ASSERT_EQ(CollectStandardMaterials(root.Get(), found), QV_OK);
  EXPECT_EQ(found, std::vector<CStandardMaterial*>{material.Get()});
  // Emptied so that the second search, started at the mesh itself, cannot pass on the first one's
  // result.
  found.clear();
  ASSERT_EQ(CollectStandardMaterials(mesh.Get(), found), QV_OK);
  EXPECT_EQ(found, std::vector<CStandardMaterial*>{material.Get()});
  EXPECT_EQ(CollectStandardMaterials(material.Get(), found), QV_E_BAD_DATA) << "no spatial";
  EXPECT_EQ(CollectStandardMaterials(nullptr, found), QV_E_BAD_DATA);

  CPointer<CImage> image(new CImage);
  CPointer<CTextureMap> map(new CTextureMap);
  map->SetSource(image.Get());
  CPointer<CNormalBumpTex> bump(new CNormalBumpTex);
  // The image is reached in two steps here, from the bump texture to its map 0 and from that map
  // to its source.
  bump->SetMap(0, map.Get());
  ASSERT_EQ(material->SetTexture(1, map.Get()), QV_OK);
  ASSERT_EQ(material->SetTexture(3, bump.Get()), QV_OK);
  ASSERT_EQ(material->SetTexture(8, bump.Get()), QV_OK);
  struct Case {
    std::uint32_t Channel;
    CImage* Image;
  };
  // Channels 3 and 8 hold the same bump texture, yet only 8 yields the image. Channel 3 and the
  // empty channel 5 still return QV_OK with a null image, so a caller must test the pointer as
  // well as the result.
  for (const Case& c : {Case{1, image.Get()}, Case{8, image.Get()}, Case{3, nullptr}, Case{5, nullptr}}) {
    CImage* out = nullptr;
    EXPECT_EQ(GetTextureImage(material.Get(), c.Channel, out), QV_OK);
    EXPECT_EQ(out, c.Image) << c.Channel;
  }
  CImage* out = nullptr;
  EXPECT_EQ(GetTextureImage(nullptr, 1, out), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
