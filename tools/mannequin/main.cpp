// mannequin: writes a procedural humanoid as OBJ plus a JSON of its true joint
// centres.
//
//   mannequin [options] OUT      writes OUT.obj and OUT.json
//
// Options: --height M (metres), --units m|dm|cm|mm|in, --proportions 0..2
// (child, adult, stylised), --arm-angle DEG (0 = T pose), --tpose,
// --leg-spread DEG, --fingers N, --fingers-left N, --fingers-right N,
// --clothing, --separate-head, --no-eyes, --vertices N, --seed N,
// --head-share F, --leg-share F, --arm-scale F, --hand-scale F (the hands
// alone bigger, 1 to 1.6), --bulk F, --hunch F (a hunched
// back, 0 to 1), --belly F (a round belly over short thighs, 0 to 1), --head-forward F (the head hung before the shoulders, 0 to 1), --neckless (the head straight on a trunk as wide),
// --ears F (ears out from the head's sides low down, F of its height, 0.15 to 0.4), --box-head F (a box
// for a head, its half width F of its height, 0.4 to 1), --horns F (horns out sideways from the top
// of the head, F of its height long, 0.3 to 1), --drop-crotch (baggy
// trousers reaching in across the groin), --helmet (a closed helmet over head and neck onto the
// shoulders), --helmet-flaps (with it, flat flaps of their own hanging against its sides),
// --collar (a ring of its own round the neck's root on the shoulders),
// --bracers (a big cuff of its own round each forearm, its flared open end
// past the wrist),
// --hat (a hat with a wide brim), --pointed-hat (a wide brim round
// a tall cone), --hair-cards (a ring of hair
// cards round the head), --hair-tube (long hair as an open tube onto the
// shoulders), --hair-tuft (a closed spike of hair from the crown),
// --calf F (calf girth, 1 to 2), --shin-shell F (rigid shells
// round the lower legs, F times the knee's radius, 1.5 to 2), --boots (short round boots rigid with the
// shins, the toes barely ahead of the ankles), --armour, --pouches (a pouch in front of each thigh),
// --ball-joints (a ball of its own at each elbow, wrist, knee and ankle),
// --open-thigh-backs (the body's surface open along the back of each thigh), --fists,
// --wrist-thumb, --palm-thumb (a thumb from the palm's side that bends towards the fingers), --mitten
// (with --fingers 2: the fingers one block as wide as the palm, a stubby thumb half way out),
// --finger-curl DEG (fingers curled towards the palm at each joint, 0 to 60), --skirt,
// --turn DEG (turned about the up axis from facing front; 180 faces the back),
// --lean DEG (the whole model tipped forward, 0 to 15), --prop
// sword|shield|wings|tail|staff (something held or worn),
// --arm-forward DEG (arms swung forward, 0 to 90: straight ahead), --elbow-bend DEG (elbows bent forward,
// 0 to 60), --knee-bend DEG (knees bent, 0 to 30),
// --stride DEG (the left leg forward and the right one back, 0 to 30), --toe-out DEG
// (feet turned out, 0 to 45),
// --raise-left DEG (the left arm raised above the horizontal, 0 to 80),
// --lower-left DEG (the left arm alone lowered by DEG instead, 0 to 60),
// --forward-left DEG (the left arm alone swung forward by DEG instead, 0 to 90),
// --keep-drop (the forward swings turn the arms about the upright, keeping
// their angle below the horizontal: hands held low in front),
// --skirt-flare F (the hem's outward slope, 0.12 to 1), --skirt-hem F (the
// hem's height share: a skirt to the knee, legs showing), --cape (a cape from
// the shoulders down the back), --cape-hem F (its hem's height share, 0.03 to
// 0.5), --cape-gap F (how far it stands off the back, 0 to 0.08 of the
// height), --cape-wrap F (how far it wraps round towards the front, 0 to 1),
// --cape-solid (a closed sheet instead of one open layer), --sweep I (parameters
// of sweep case I), --stylised (the sweep's stylised range), --yup (Y-up
// axes, front +Z).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "autorig/mannequin/Mannequin.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: mannequin [--height M] [--units m|dm|cm|mm|in] [--proportions 0..2]\n"
               "                 [--arm-angle DEG | --tpose] [--leg-spread DEG] [--fingers N]\n"
               "                 [--fingers-left N] [--fingers-right N] [--clothing] [--separate-head]\n"
               "                 [--no-eyes] [--vertices N] [--seed N] [--head-share F] [--leg-share F]\n"
               "                 [--arm-scale F] [--hand-scale F] [--bulk F] [--hunch F] [--belly F] [--head-forward F] [--neckless] [--ears F] [--box-head F] [--horns F] [--drop-crotch] [--helmet [--helmet-flaps]] [--collar] [--bracers] [--hat | --pointed-hat | --hair-cards | --hair-tube | --hair-tuft] [--calf F] [--shin-shell F] [--boots]\n"
               "                 [--armour] [--pouches] [--ball-joints] [--open-thigh-backs] [--fists] [--wrist-thumb] [--palm-thumb] [--mitten] [--finger-curl DEG] [--skirt] [--skirt-flare F]\n"
               "                 [--skirt-hem F] [--cape [--cape-hem F] [--cape-gap F] [--cape-wrap F] [--cape-solid]] [--turn DEG] [--lean DEG] [--arm-forward DEG] [--elbow-bend DEG] [--knee-bend DEG] [--raise-left DEG]\n"
               "                 [--lower-left DEG] [--forward-left DEG] [--keep-drop]\n"
               "                 [--stride DEG] [--toe-out DEG] [--prop sword|shield|wings|tail|staff]\n"
               "                 [--sweep I [--stylised]] [--yup] OUT\n");
}

bool ParseDouble(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end != s && *end == '\0';
}

bool ParseInt(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  return end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace autorig::mannequin;
  Params p;
  bool yUp = false;
  std::string out;
  long sweep = -1;
  bool stylised = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mannequin: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    double d = 0;
    long n = 0;
    auto number = [&](double& dst) {
      if (!ParseDouble(value(), d)) {
        std::fprintf(stderr, "mannequin: bad number for %s\n", a.c_str());
        std::exit(2);
      }
      dst = d;
    };
    auto integer = [&](long& dst) {
      if (!ParseInt(value(), n)) {
        std::fprintf(stderr, "mannequin: bad integer for %s\n", a.c_str());
        std::exit(2);
      }
      dst = n;
    };
    long iv = 0;
    if (a == "--height") number(p.heightMeters);
    else if (a == "--proportions") number(p.proportions);
    else if (a == "--arm-angle") number(p.armAngleDeg);
    else if (a == "--tpose") p.armAngleDeg = 0;
    else if (a == "--leg-spread") number(p.legSpreadDeg);
    else if (a == "--fingers") { integer(iv); p.fingersLeft = p.fingersRight = static_cast<int>(iv); }
    else if (a == "--fingers-left") { integer(iv); p.fingersLeft = static_cast<int>(iv); }
    else if (a == "--fingers-right") { integer(iv); p.fingersRight = static_cast<int>(iv); }
    else if (a == "--clothing") p.clothing = true;
    else if (a == "--separate-head") p.separateHead = true;
    else if (a == "--helmet") p.helmet = true;
    else if (a == "--helmet-flaps") p.helmetFlaps = true;
    else if (a == "--collar") p.collar = true;
    else if (a == "--bracers") p.bracers = true;
    else if (a == "--hat") p.headwear = Headwear::Hat;
    else if (a == "--pointed-hat") p.headwear = Headwear::PointedHat;
    else if (a == "--hair-cards") p.headwear = Headwear::HairCards;
    else if (a == "--hair-tube") p.headwear = Headwear::HairTube;
    else if (a == "--hair-tuft") p.headwear = Headwear::HairTuft;
    else if (a == "--turn") number(p.turnDeg);
    else if (a == "--lean") number(p.leanDeg);
    else if (a == "--prop") {
      const char* name = value();
      if (!PropByName(name, p.prop)) { std::fprintf(stderr, "mannequin: unknown prop %s\n", name); return 2; }
    }
    else if (a == "--arm-forward") number(p.armForwardDeg);
    else if (a == "--elbow-bend") number(p.elbowBendDeg);
    else if (a == "--knee-bend") number(p.kneeBendDeg);
    else if (a == "--stride") number(p.strideDeg);
    else if (a == "--toe-out") number(p.toeOutDeg);
    else if (a == "--raise-left") number(p.raiseLeftDeg);
    else if (a == "--lower-left") number(p.lowerLeftDeg);
    else if (a == "--forward-left") number(p.forwardLeftDeg);
    else if (a == "--keep-drop") p.forwardKeepsDrop = true;
    else if (a == "--no-eyes") p.eyes = false;
    else if (a == "--vertices") { integer(iv); p.targetVertices = static_cast<int>(iv); }
    else if (a == "--seed") { integer(iv); p.seed = static_cast<std::uint32_t>(iv); }
    else if (a == "--head-share") number(p.headShare);
    else if (a == "--leg-share") number(p.legShare);
    else if (a == "--arm-scale") number(p.armScale);
    else if (a == "--hand-scale") number(p.handScale);
    else if (a == "--bulk") number(p.bulk);
    else if (a == "--hunch") number(p.hunch);
    else if (a == "--belly") number(p.belly);
    else if (a == "--head-forward") number(p.headForward);
    else if (a == "--neckless") p.neckless = true;
    else if (a == "--ears") number(p.ears);
    else if (a == "--box-head") number(p.boxHead);
    else if (a == "--horns") number(p.horns);
    else if (a == "--drop-crotch") p.dropCrotch = true;
    else if (a == "--calf") number(p.calf);
    else if (a == "--shin-shell") number(p.shinShell);
    else if (a == "--boots") p.boots = true;
    else if (a == "--armour") p.armour = true;
    else if (a == "--pouches") p.pouches = true;
    else if (a == "--ball-joints") p.ballJoints = true;
    else if (a == "--open-thigh-backs") p.openThighBacks = true;
    else if (a == "--fists") p.fists = true;
    else if (a == "--wrist-thumb") p.wristThumb = true;
    else if (a == "--palm-thumb") p.palmThumb = true;
    else if (a == "--mitten") p.mitten = true;
    else if (a == "--finger-curl") number(p.fingerCurlDeg);
    else if (a == "--skirt") p.skirt = true;
    else if (a == "--skirt-flare") { number(p.skirtFlare); p.skirt = true; }
    else if (a == "--skirt-hem") { number(p.skirtHem); p.skirt = true; }
    else if (a == "--cape") p.cape = true;
    else if (a == "--cape-hem") { number(p.capeHem); p.cape = true; }
    else if (a == "--cape-gap") { number(p.capeGap); p.cape = true; }
    else if (a == "--cape-wrap") { number(p.capeWrap); p.cape = true; }
    else if (a == "--cape-solid") { p.capeSolid = true; p.cape = true; }
    else if (a == "--sweep") { integer(iv); sweep = iv; }
    else if (a == "--stylised") stylised = true;
    else if (a == "--yup") yUp = true;
    else if (a == "--units") {
      std::string u = value();
      if (u == "m") p.units = Units::Meter;
      else if (u == "dm") p.units = Units::Decimeter;
      else if (u == "cm") p.units = Units::Centimeter;
      else if (u == "mm") p.units = Units::Millimeter;
      else if (u == "in") p.units = Units::Inch;
      else { std::fprintf(stderr, "mannequin: unknown units %s\n", u.c_str()); return 2; }
    } else if (a == "-h" || a == "--help") { Usage(); return 0; }
    else if (!a.empty() && a[0] == '-') { std::fprintf(stderr, "mannequin: unknown option %s\n", a.c_str()); Usage(); return 2; }
    else out = a;
  }
  if (out.empty()) {
    Usage();
    return 2;
  }
  if (sweep >= 0)
    p = SweepParams(static_cast<std::uint32_t>(sweep), p.targetVertices,
                    stylised ? SweepRange::Stylised : SweepRange::Realistic);
  auto t0 = std::chrono::steady_clock::now();
  Mannequin m = Generate(p);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!WriteObj(out + ".obj", m.model, yUp) || !WriteSkeletonJson(out + ".json", m, yUp)) {
    std::fprintf(stderr, "mannequin: cannot write %s.obj / %s.json\n", out.c_str(), out.c_str());
    return 1;
  }
  std::size_t verts = 0, tris = 0;
  for (const auto& mesh : m.model.meshes) {
    verts += mesh.positions.size();
    tris += mesh.triangles.size();
  }
  std::printf("%s.obj: %zu meshes, %zu vertices (body %zu), %zu triangles, height %g %s, %zu joints, %.1f ms\n",
              out.c_str(), m.model.meshes.size(), verts, m.model.meshes[0].positions.size(), tris, m.height,
              UnitName(m.params.units), m.skeleton.joints.size(), ms);
  return 0;
}
