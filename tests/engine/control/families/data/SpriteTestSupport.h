// Fixtures of the sprite control tests: record bytes after a control's
// shared parts, loads of hand-made own parts, keys and layered controls.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ControlTestSupport.h"
#include "OwnPartLoads.h"
#include "SceneFixtures.h"
#include "qv/datacontrols/SpriteChannelControls.h"
#include "qv/datacontrols/SpriteKeyControls.h"
#include "qv/scene/SelNode.h"

namespace sprite_test {

using namespace QV;
using qvtest::Bytes;
using B = control_test::B;

inline void Creators() {
  scene_test::Creators();
  RegisterDataControlClasses();
}

// What a record writes after its size field.
inline Bytes Body(const CBase& object) {
  const Bytes saved = qvtest::SaveBytes(object);
  return Bytes(saved.begin() + 12, saved.end());
}

// The body of an empty T without its last `ownBytes` (its own part when
// empty): the shared parts a hand-made own part follows.
template <class T>
Bytes SharedParts(std::size_t ownBytes) {
  CPointer<T> empty(new T);
  Bytes b = Body(*empty);
  b.resize(b.size() - ownBytes);
  return b;
}

// Loads the shared parts of an empty T followed by `own` into a new T
// (stream 306); a load that succeeds reads every byte.
template <class T>
Result LoadOwn(std::size_t emptyOwnBytes, const B& own, CPointer<T>& out, std::int32_t classVersion = 0) {
  out = new T;
  return recordtest::LoadBody(*out, recordtest::Cat(SharedParts<T>(emptyOwnBytes), own.v), 306, classVersion);
}

// The bytes of a T's own part (after the shared parts of an empty one).
template <class T>
Bytes OwnBytes(const T& control, std::size_t emptyOwnBytes) {
  const Bytes body = Body(control);
  const std::size_t shared = SharedParts<T>(emptyOwnBytes).size();
  return Bytes(body.begin() + static_cast<std::ptrdiff_t>(shared), body.end());
}

// A time key record (1.1) and a sprite key's own version (1.0).
inline B& SpriteKeyBytes(B& b, QVTime time, std::uint32_t sprite, std::uint32_t angle) {
  return b.U32(1).U32(1).I32(time).U32(1).U32(0).U32(sprite).U32(angle);
}

template <class Key>
Key SpriteKey(QVTime time, std::uint32_t sprite, std::uint32_t angle) {
  Key k;
  k.Time = time;
  k.SpriteID = sprite;
  k.AngleID = angle;
  return k;
}

// A sprite-map key control with keys of (time, sprite, angle).
inline CPointer<CNodeMapKeyControl> MapKeys(std::initializer_list<std::tuple<QVTime, std::uint32_t, std::uint32_t>> keys) {
  CPointer<CNodeMapKeyControl> c(new CNodeMapKeyControl);
  for (auto [t, s, a] : keys) c->Keys.push_back(SpriteKey<CMapDataKey>(t, s, a));
  return c;
}

inline CNodeChannelKeyBaseControl::Channel ChannelOf(
    std::initializer_list<std::tuple<QVTime, std::uint32_t, std::uint32_t>> keys) {
  CNodeChannelKeyBaseControl::Channel channel;
  for (auto [t, s, a] : keys) channel.push_back(SpriteKey<CChannelDataKey>(t, s, a));
  return channel;
}

inline CPointer<CSelNode> SelNode() {
  CPointer<CSelNode> node(new CSelNode);
  node->SetName(u"Sprite");
  return node;
}

}  // namespace sprite_test
