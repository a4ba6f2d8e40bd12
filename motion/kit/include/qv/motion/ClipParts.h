// Key and clip clean-up on a clip channel of any family: emptying its clip
// keys (and the clips not kept), and erasing the clip keys of a time window.
// A channel here is a clip control that is its own clip part (Keys, Layers,
// ControlStatic, RemoveLayer) and is marked modified after each change.
#pragma once

#include <cstddef>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"

namespace QV {

// Clears every clip key; with removeClips also every clip, from the last
// down, that is not marked to be kept ("Control Static").
template <class Channel>
Result ClearClipChannel(Channel& channel, bool removeClips) {
  channel.Keys.clear();
  if (removeClips) {
    for (std::size_t i = channel.Layers.size(); i-- > 0;) {
      if (i < channel.ControlStatic.size() && channel.ControlStatic[i]) continue;
      QV_TRY(channel.RemoveLayer(channel.Layers[i].Get()));
    }
  }
  channel.SetModified(true);
  return QV_OK;
}

// Erases, from the last to the first, every clip key whose Time lies in
// [from, to], or in (from, to) when `open`; the clips stay.
template <class Channel>
Result EraseClipKeysInWindow(Channel& channel, QVTime from, QVTime to, bool open) {
  for (std::size_t i = channel.Keys.size(); i-- > 0;) {
    const QVTime t = channel.Keys[i].Time;
    if (!(open ? (t > from && t < to) : (t >= from && t <= to))) continue;
    channel.Keys.erase(channel.Keys.begin() + static_cast<std::ptrdiff_t>(i));
    channel.SetModified(true);
  }
  return QV_OK;
}

}  // namespace QV
