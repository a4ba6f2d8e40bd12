#include "SceneOwnership.h"

#include <assimp/scene.h>

#include <algorithm>
#include <unordered_set>

namespace QV::fbx {
namespace {

class Owners {
 public:
  // Whether p was met before; a null pointer never was.
  bool Seen(const void* p) { return p && !seen_.insert(p).second; }

  // A data block of count elements: a second owner gets its own copy.
  template <class T>
  void Block(T*& block, unsigned count) {
    if (!Seen(block)) return;
    if (count == 0) {
      block = nullptr;
      return;
    }
    T* copy = new T[count];
    std::copy(block, block + count, copy);
    block = copy;
    Seen(copy);
  }

  // A list whose entries are reached by name: a repeated entry is dropped.
  template <class T>
  void NamedList(T**& list, unsigned& count) {
    if (!OwnList(list, count, false)) return;
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i)
      if (list[i] && !Seen(list[i])) list[kept++] = list[i];
    count = kept;
  }

  // A list whose entries are reached by their place: a repeated entry is
  // replaced by an empty object, and the scene is marked as damaged.
  template <class T>
  void PlacedList(T**& list, unsigned& count) {
    if (!OwnList(list, count, true)) return;
    for (unsigned i = 0; i < count; ++i)
      if (Seen(list[i])) {
        list[i] = new T();
        Seen(list[i]);
        damaged_ = true;
      }
  }

  bool Damaged() const { return damaged_; }

 private:
  // Whether the list is there and this is its first owner; an absent list
  // counts nothing, and a list met again is dropped (which damages the scene
  // where its entries are reached by their place).
  template <class T>
  bool OwnList(T**& list, unsigned& count, bool repeatDamages) {
    if (list && !Seen(list)) return true;
    if (list && repeatDamages) damaged_ = true;
    list = nullptr;
    count = 0;
    return false;
  }

  std::unordered_set<const void*> seen_;
  bool damaged_ = false;
};

void Vertices(Owners& owners, aiAnimMesh& mesh) {
  const unsigned n = mesh.mNumVertices;
  owners.Block(mesh.mVertices, n);
  owners.Block(mesh.mNormals, n);
  owners.Block(mesh.mTangents, n);
  owners.Block(mesh.mBitangents, n);
  for (auto& colors : mesh.mColors) owners.Block(colors, n);
  for (auto& uvs : mesh.mTextureCoords) owners.Block(uvs, n);
}

void Mesh(Owners& owners, aiMesh& mesh) {
  const unsigned n = mesh.mNumVertices;
  owners.Block(mesh.mVertices, n);
  owners.Block(mesh.mNormals, n);
  owners.Block(mesh.mTangents, n);
  owners.Block(mesh.mBitangents, n);
  for (auto& colors : mesh.mColors) owners.Block(colors, n);
  for (auto& uvs : mesh.mTextureCoords) owners.Block(uvs, n);
  if (owners.Seen(mesh.mTextureCoordsNames)) mesh.mTextureCoordsNames = nullptr;
  if (mesh.mTextureCoordsNames)
    for (unsigned i = 0; i < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++i)
      if (owners.Seen(mesh.mTextureCoordsNames[i])) mesh.mTextureCoordsNames[i] = nullptr;
  owners.Block(mesh.mFaces, mesh.mNumFaces);
  for (unsigned f = 0; mesh.mFaces && f < mesh.mNumFaces; ++f) owners.Block(mesh.mFaces[f].mIndices, mesh.mFaces[f].mNumIndices);
  owners.NamedList(mesh.mBones, mesh.mNumBones);
  for (unsigned b = 0; b < mesh.mNumBones; ++b) owners.Block(mesh.mBones[b]->mWeights, mesh.mBones[b]->mNumWeights);
  owners.PlacedList(mesh.mAnimMeshes, mesh.mNumAnimMeshes);
  for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) Vertices(owners, *mesh.mAnimMeshes[a]);
}

void Node(Owners& owners, aiNode& node) {
  if (owners.Seen(node.mMetaData)) node.mMetaData = nullptr;
  owners.Block(node.mMeshes, node.mNumMeshes);
  owners.NamedList(node.mChildren, node.mNumChildren);
  for (unsigned i = 0; i < node.mNumChildren; ++i) Node(owners, *node.mChildren[i]);
}

}  // namespace

bool GiveEachObjectOneOwner(aiScene& scene) {
  Owners owners;
  owners.PlacedList(scene.mMeshes, scene.mNumMeshes);
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) Mesh(owners, *scene.mMeshes[i]);
  owners.PlacedList(scene.mMaterials, scene.mNumMaterials);
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    aiMaterial& material = *scene.mMaterials[i];
    owners.PlacedList(material.mProperties, material.mNumProperties);
  }
  owners.PlacedList(scene.mAnimations, scene.mNumAnimations);
  for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
    aiAnimation& animation = *scene.mAnimations[i];
    owners.PlacedList(animation.mChannels, animation.mNumChannels);
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
      aiNodeAnim& channel = *animation.mChannels[c];
      owners.Block(channel.mPositionKeys, channel.mNumPositionKeys);
      owners.Block(channel.mRotationKeys, channel.mNumRotationKeys);
      owners.Block(channel.mScalingKeys, channel.mNumScalingKeys);
    }
    owners.PlacedList(animation.mMeshChannels, animation.mNumMeshChannels);
    owners.PlacedList(animation.mMorphMeshChannels, animation.mNumMorphMeshChannels);
  }
  owners.PlacedList(scene.mTextures, scene.mNumTextures);
  owners.PlacedList(scene.mLights, scene.mNumLights);
  owners.PlacedList(scene.mCameras, scene.mNumCameras);
  if (owners.Seen(scene.mMetaData)) scene.mMetaData = nullptr;
  if (scene.mRootNode && !owners.Seen(scene.mRootNode)) Node(owners, *scene.mRootNode);
  return !owners.Damaged();
}

}  // namespace QV::fbx
