// Writes the seed corpus of the layered motion loader: one file per stream
// kind (a hint byte, then the message bytes), built with the generated
// classes.
#include <cstdio>
#include <fstream>
#include <string>

#include "basedatainfo.pb.h"

namespace {

using Control = QVProto::MMotionWithLayerKey_MControlBase;

// Builds two complete motion messages in memory and writes each as one seed file whose first byte
// is the hint and whose remaining bytes are the serialized message. The helpers fill separate
// parts of one message through a reference, so main must finish building a message before Write
// serializes it. The first message holds flat takes, the second nested controls.
void Global(QVProto::QVMotionData& d, int major, int minor, bool hik) {
  auto* g = d.mutable_global();
  g->set_apname("Seeds");
  g->set_apversion(1);
  g->mutable_fileversion()->set_major(major);
  g->mutable_fileversion()->set_minor(minor);
  g->set_bonegeneration("Seed bones");
  g->set_ishiktype(hik);
  g->set_animationfps(30);
}

void Bones(QVProto::QVMotionData& d, int count, bool hik) {
  for (int i = 0; i < count; ++i) {
    auto* b = d.mutable_bone()->add_bonenodes();
    b->set_bonenodename("bone" + std::to_string(i));
    // Makes a binary tree: bones 1 and 2 hang on 0, bones 3 and 4 on 1, and bone 14 on 6. The root
    // is a separate case because (0 - 1) / 2 truncates to 0, which would make it its own parent.
    b->set_parentnodeindex(i == 0 ? -1 : (i - 1) / 2);
    // HIK numbers start at 1, so 15 bones get 1 to 15; -1 marks a bone without one.
    b->set_mappedhiknumber(hik ? i + 1 : -1);
    auto* r = b->mutable_rotate();
    r->set_x(0); r->set_y(0); r->set_z(0); r->set_a(1);
    b->mutable_translate()->set_y(static_cast<float>(i));
  }
  if (hik) for (int i = 0; i < 4; ++i) d.mutable_bone()->add_propertytypes(0.5f * i);
}

void Keys(Control& c, int count) {
  c.set_controltype(0);
  for (int t = 0; t < count; ++t) {
    auto* k = c.add_keys();
    k->set_keytime(t * 100);
    auto* r = k->mutable_rotate();
    r->set_x(0); r->set_y(0); r->set_z(0); r->set_a(1);
  }
  c.mutable_stickykeys()->add_keys()->set_stickykeyenable(true);
}

// The motion fuzz target tests the lowest bit of the hint: 1 selects application number 7000100
// and 0 selects 8000000.
void Write(const char* folder, const char* name, char hint, const QVProto::QVMotionData& d) {
  std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
  out.put(hint);
  out << d.SerializeAsString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  {  // version 1.0 takes in milliseconds
    QVProto::QVMotionData d;
    Global(d, 1, 0, false);
    Bones(d, 3, false);
    auto* take = d.add_animation();
    take->set_animationname("take");
    for (int b = 0; b < 3; ++b) take->add_animationkeys()->add_keys()->set_time(b * 10);
    d.add_sticky()->add_stickykeys()->add_keys()->set_time(5);
    Write(argv[1], "pbmotion-legacy", 1, d);
  }
  {  // a layered HIK motion with every control kind
    QVProto::QVMotionData d;
    Global(d, 2, 0, true);
    Bones(d, 15, true);
    // Both messages are added before the body runs, so one body fills the flattened and the
    // layered form alike.
    for (auto* motion : {d.add_flattenmotion(), d.add_motionwithlayerkey()}) {
      motion->set_basemotionname("layered");
      Control& clip = *motion->add_rtscontrol();
      clip.set_controltype(1);
      clip.set_controlname("MotionChannel");
      auto* ck = clip.add_clipkey();
      ck->set_length(300);
      ck->set_frequency(1);
      ck->set_loopcountf(1);
      ck->set_transitionrange(2.5f);
      Control& layer = *clip.add_childcontrol();
      layer.set_controltype(2);
      Keys(*layer.add_childcontrol(), 3);
      Keys(*layer.add_childcontrol(), 2);
      layer.add_channelkey()->add_layerkey()->set_weight(0.5f);
      layer.add_userlayerweightkey()->add_layerkey()->set_weight(1);
      // The clip reference stays valid here, because a repeated message field keeps its elements
      // in place as it grows.
      Control& plugin = *motion->add_rtscontrol();
      plugin.set_controltype(3);
      plugin.mutable_plugincontrol()->set_classname("QVCurve/CurveRTSControl");
      // Bones 0 and 1 already have the clip and the plug-in control, so these 13 bring the list to
      // 15, one per bone.
      for (int b = 2; b < 15; ++b) Keys(*motion->add_rtscontrol(), 2);
      Control& effectors = *motion->add_effectorcontrol();
      effectors.set_controltype(4);
      Control& eclip = *effectors.add_childcontrol();
      eclip.set_controltype(5);
      eclip.add_clipkey()->set_length(100);
      Control& elayer = *eclip.add_childcontrol();
      elayer.set_controltype(6);
      Control& ekey = *elayer.add_childcontrol();
      ekey.set_controltype(7);
      auto* block = ekey.mutable_effectorkeycontrol()->mutable_datablock();
      block->set_iscompound(true);
      block->set_itemid(0);
      auto* element = block->add_compounddata();
      element->set_iscompound(false);
      element->set_itemid(6);
      // The explicit length keeps the three zero bytes; without it the string would end after the
      // first byte.
      element->mutable_elementdata()->set_controldata(std::string("\x04\x00\x00\x00", 4));
      elayer.add_channelkey()->add_layerkey()->set_weight(0.25f);
    }
    auto* layers = d.add_animationlayercontroldata();
    layers->add_layername("one");
    layers->add_layerstate(true);
    auto* c = layers->add_layercolor();
    c->set_r(1); c->set_g(0); c->set_b(0);
    layers->set_dataindex(0);
    layers->set_usesubmotion(false);
    Write(argv[1], "pbmotion-layered", 0, d);
  }
  return 0;
}
