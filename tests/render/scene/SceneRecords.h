// Scene records written straight from the stored layout (independent of
// the scene's own writer), for every class version and both stream forms,
// and loading them with the objects their ids name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "StreamBytes.h"
#include "qv/persistence/MemberLink.h"
#include "qv/renderscene/Scene.h"

namespace scene_record_test {

using namespace QV;
using stream_bytes::B;

// The ids a record names.
struct SceneRefs {
  std::array<std::uint64_t, 9> Slots{};
  std::vector<std::uint64_t> Owned;
  using Map = std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>;
  Map Light, Shadow;
  std::array<std::vector<std::uint64_t>, 8> Lists;  // Toon, Ibl, Ao, Vxgi, PostEffect, Hdr, ToneMap, Fog
};

inline void Ids(B& b, const std::vector<std::uint64_t>& ids) {
  b.U32(static_cast<std::uint32_t>(ids.size()));
  for (std::uint64_t id : ids) b.U64(id);
}

inline void ExclusionMap(B& b, const SceneRefs::Map& map) {
  b.U32(static_cast<std::uint32_t>(map.size()));
  for (const auto& [key, lights] : map) {
    b.U64(key);
    Ids(b, lights);
  }
}

// The scene's part of a current record of class version v (after the
// world-object part): each row from the version that stores it, with
// values of its own (HDR off and tone mapping on, a shadow effect of 9).
inline B CurrentSceneRecord(int v, const SceneRefs& r) {
  B b;
  for (int i = 0; i < 7; ++i) b.U64(r.Slots[i]);
  b.Floats({0.1f, 0.2f, 0.3f}).Floats({0.4f, 0.5f, 0.6f, 0.7f}).U8(1).Floats({0.8f, 0.9f, 1.0f});
  b.Floats({1.0f, 2.0f, 3.0f}).F32(0.25f);
  b.U8(0).Floats({0.6f, 1.1f}).U8(1).Floats({1.2f, 1.3f, 1.4f, 1.5f}).I32(GT_SnowCross);
  b.U64(r.Slots[7]);
  b.U8(1).Floats({0.55f, 0.2f, 0.3f});
  b.U8(1).I32(EC_Texture).F32(2.0f);
  b.U32(3).Floats({0.1f, 0.5f, 0.9f});
  b.Floats({0.1f, 0.1f, 0.1f}).Floats({0.9f, 0.9f, 0.9f}).Floats({0.3f, 0.3f, 0.3f});
  b.Floats({0.7f, 0.6f}).I32(3);
  if (v < 208) b.U8(0xEE).U32(0xEEEEEEEE);
  Ids(b, r.Owned);
  b.U8(1);
  if (v >= 207) {
    b.I32(9).Floats({11.0f, 12.0f}).I32(256).I32(512);
    b.Floats({0.6f, 0.7f, 0.8f, 0.9f, 0.15f}).U8(1).F32(0.45f);
  }
  if (v >= 209) b.F32(1.8f);
  if (v >= 210 && v <= 212) {
    for (int i = 0; i < 102; ++i) b.U8(0xAB);
    if (v >= 211) b.U8(0xAB).U32(0xABABABAB);
    if (v >= 212) b.U8(0xAB).U32(1).U32(2).U32(3);
  }
  if (v == 214) b.U32(0xCDCDCDCD);
  if (v >= 216) b.Floats({0.11f, 0.12f, 0.13f, 0.14f});
  if (v >= 217) b.U8(0);
  if (v >= 218) b.I32(5);
  if (v >= 219) b.F32(0.33f);
  if (v >= 220) b.F32(2.5f);
  if (v >= 221) b.U8(1);
  if (v >= 222)
    for (int i = 0; i < 16; ++i) b.F32(0.5f * i);
  if (v >= 223) b.U8(1);
  if (v >= 224) b.F32(30.0f);
  if (v >= 225) b.U8(1).Floats({0.75f, 0.25f});
  if (v >= 226) b.U8(0).U8(1);
  if (v >= 227) ExclusionMap(b, r.Light);
  if (v >= 228) b.U8(0).U8(1).U8(0).U8(1);
  if (v >= 229) ExclusionMap(b, r.Shadow);
  if (v >= 230) b.U8(0).U8(1).U8(0).U8(1);
  if (v >= 231) b.U8(0).U8(1);
  if (v >= 232) b.U8(1);
  if (v >= 233)
    for (int i = 0; i < 6; ++i) Ids(b, r.Lists[i]);
  if (v >= 234) b.U8(0).U8(0).U8(0);
  if (v >= 235) {
    b.U8(0);
    Ids(b, r.Lists[7]);
  }
  if (v >= 236) b.I32(7).Floats({0.04f, 0.03f});
  if (v >= 237) b.U8(0).U64(r.Slots[8]);
  if (v >= 238) b.U8(1);
  if (v >= 239) b.U8(0).I32(4);
  if (v >= 241) {
    b.U8(0).U8(1);
    Ids(b, r.Lists[6]);
  }
  if (v >= 242) b.U8(1);
  return b;
}

// The base and world-object parts of a current record, with an empty name.
inline B CurrentHead() {
  B b;
  b.U64(77).Wide(u"").U64(0);
  b.Append(stream_bytes::CurrentTelra());
  return b;
}

// An older (stream 301) record of class version v: four-byte ids before
// 2.03, the rows of each version up to 2.06.
inline B LegacySceneRecord(int v, const SceneRefs& r) {
  B b = stream_bytes::OlderBaseAndTelra(41, u"Old");
  b.U32(v / 100).U32(v % 100);
  if (v <= 202) {
    for (int i = 0; i < 6; ++i) b.U32(static_cast<std::uint32_t>(r.Slots[i]));
    if (v >= 201) b.U32(static_cast<std::uint32_t>(r.Slots[6]));
  } else {
    for (int i = 0; i < 7; ++i) b.U64(r.Slots[i]);
  }
  b.Floats({0.1f, 0.2f, 0.3f}).Floats({0.4f, 0.5f, 0.6f, 0.7f}).U8(1).Floats({0.8f, 0.9f, 1.0f});
  b.Floats({1.0f, 2.0f, 3.0f}).F32(0.25f);
  if (v >= 202) {
    b.U8(0).Floats({0.6f, 1.1f}).U8(1).Floats({1.2f, 1.3f, 1.4f, 1.5f}).I32(GT_SnowCross);
    b.U64(r.Slots[7]);
  }
  if (v >= 204) {
    b.U8(1).Floats({0.55f, 0.2f, 0.3f});
    b.U8(1).I32(EC_Texture).F32(2.0f);
    b.U32(3).Floats({0.1f, 0.5f, 0.9f});
    b.Floats({0.1f, 0.1f, 0.1f}).Floats({0.9f, 0.9f, 0.9f}).Floats({0.3f, 0.3f, 0.3f});
    b.Floats({0.7f, 0.6f}).I32(3);
    b.U8(0xEE).U32(0xEEEEEEEE);
  }
  if (v >= 205) Ids(b, r.Owned);
  if (v >= 206) b.U8(1);
  return b;
}

// A load of one scene record and its resolve step, with the objects that
// ids name.
struct LoadedScene {
  CPointer<CScene> Scene{new CScene};
  Result Load = QV_OK;
  Result Resolve = QV_OK;
  std::size_t Left = 0;
};

inline LoadedScene LoadScene(const B& record, int classVersion, std::int32_t streamVersion,
                             const std::map<std::uint64_t, CBase*>& objects) {
  LoadedScene out;
  qvtest::ByteStream in(record.v, streamVersion);
  if (streamVersion > 301) in.ClassVersions[&rtti::CScene] = classVersion;
  in.Objects = objects;
  CMemberLink link;
  out.Load = out.Scene->Load(in, link, nullptr);
  out.Left = in.BytesLeft();
  if (Succeeded(out.Load)) out.Resolve = out.Scene->ResolveReferences(in, link);
  return out;
}

}  // namespace scene_record_test
