// Procedural humanoid mannequins with known joint centres, for testing and
// measuring the rigging core.
//
// A mannequin is the implicit surface of a smooth union of tapered capsules,
// ellipsoids and rounded boxes laid along a true skeleton, polygonised by
// marching tetrahedra on a rectilinear grid (finer around the hands). The body
// mesh is a closed 2-manifold: every edge is shared by exactly two triangles
// (unless its thighs are asked open at the back).
//
// Frame of the result: Z up, the lowest vertex at Z = 0, the character faces
// -Y, its left side on +X (unless turned). Deterministic for a given set of
// parameters.
//
// Fingers: a hand of n fingers has a thumb when n >= 2, then the first
// (n - 1) of index, middle, ring and pinky; a one-finger hand is a mitten whose
// single finger is named as the index. Each finger has three joints
// (HX_Base_<side>_<Finger>1..3): knuckle, middle and end joint. A fist (a
// ball for a hand) has no finger joints.
#pragma once

#include <cstdint>
#include <string>

#include "autorig/core/Types.h"

namespace autorig::mannequin {

enum class Units { Meter, Decimeter, Centimeter, Millimeter, Inch };

// What a character wears over its head, as a mesh of its own that the
// height includes: a hat (a crown over the skull and a wide flat brim round
// it, closed), a ring of hair cards (open strips from the scalp hanging all
// round the head past the chin, short over the brow) or a tube of long hair
// (an open shell over the crown, hanging round the head down onto the
// shoulders, open over the face) or a pointed hat (a wide flat brim round
// a tall cone that narrows to a point, closed).
enum class Headwear { None, Hat, HairCards, HairTube, PointedHat, HairTuft };

// Something held or worn that is no part of the body, as game characters
// bring them: a sword held out forward in the right hand, a round shield on
// the left forearm, a pair of wings on the upper back (each its own mesh), a
// tail from the small of the back (part of the body's mesh), a staff in the
// right hand standing on the floor beside the body (its own mesh).
enum class Prop { None, Sword, Shield, Wings, Tail, Staff };

// The prop's name ("none", "sword", "shield", "wings", "tail", "staff"), and
// the prop of a name (false for an unknown name).
const char* PropName(Prop prop);
bool PropByName(const std::string& name, Prop& prop);

// Units per metre of a unit system, and its short name ("m", "dm", "cm", "mm", "in").
double UnitsPerMeter(Units units);
const char* UnitName(Units units);

struct Params {
  double heightMeters = 1.75;      // total height, crown to sole
  Units units = Units::Meter;      // units of the output coordinates
  // 0 = young child (big head, short legs), 1 = adult, 2 = stylised (heroic:
  // small head, broad shoulders, long legs, larger hands). Values between blend.
  double proportions = 1.0;
  // Arms lowered from the horizontal, in degrees: 0 is the T pose, 45 a usual
  // A pose, 70 to 85 arms hanging steeply beside the trunk, the hands against
  // the thighs at the steepest; 0 to 85.
  double armAngleDeg = 45.0;
  // Arms swung forward from the side plane towards the front, 0 to 90
  // (straight ahead, however low they hang).
  double armForwardDeg = 0.0;
  // Both elbows bent forward by this many degrees (a relaxed pose, holding
  // something), 0 (the slight bend each seed draws) to 60.
  double elbowBendDeg = 0.0;
  // The left arm raised above the horizontal instead (a wave, a weapon held
  // up), 0 (as the right arm) to 80 degrees.
  double raiseLeftDeg = 0.0;
  // The left arm alone lowered from the horizontal by this instead of the
  // arm angle (one arm hanging, the other level), 0 (as the right arm) to
  // 60 degrees; a raised left arm comes first.
  double lowerLeftDeg = 0.0;
  // The left arm alone swung forward from the side plane by this instead
  // of the arms' forward swing (reaching out in front), 0 (as the right
  // arm) to 90 degrees.
  double forwardLeftDeg = 0.0;
  // The forward swings (armForwardDeg, forwardLeftDeg) turn the arms about
  // the upright through the shoulder, keeping their angle below the
  // horizontal (hands held low in front: a reach down, a weapon held in
  // both hands), instead of towards straight ahead.
  bool forwardKeepsDrop = false;
  double legSpreadDeg = 5.0;       // each leg's angle from the vertical, 0 to 30
  double kneeBendDeg = 0.0;        // knees bent forward, feet flat under the hips, 0 to 30
  // A stride: the left leg swung forward from the hip and the right one
  // back, each by this many degrees, 0 to 30 (the feet flat on the floor).
  double strideDeg = 0.0;
  // Feet turned out: each foot turned about the ankle, its toes away from
  // the other foot, 0 to 45 degrees.
  double toeOutDeg = 0.0;
  int fingersLeft = 5;             // 1 to 5
  int fingersRight = 5;            // 1 to 5
  bool clothing = false;           // a shirt and shorts shell as a separate open mesh
  // The stylised range of game characters, over the proportions above (0
  // keeps what the proportions give):
  double headShare = 0.0;          // head height over the total height, up to a third (chibi)
  double legShare = 0.0;           // hip height over the total height, down to 0.3 (short legs)
  double armScale = 1.0;           // arm and hand length factor, 0.8 to 1.6 (arms longer than legs)
  double handScale = 1.0;          // the hands' own size factor over the arm's, 1 to 1.6 (a cartoon's big hands)
  double bulk = 1.0;               // trunk and limb girth factor, 1 to 2 (a heavy or bulky body)
  bool skirt = false;              // a long open skirt from the waist to near the floor, hiding the legs' gap
  // How far the skirt's hem stands out: its radius grows by this much per
  // unit of the skirt's length, 0.12 (a straight skirt) to 1.0 (a ball gown).
  double skirtFlare = 0.12;
  // The hem's height over the total height: 0 for a long skirt to just above
  // the floor, up to 0.4 for a short one whose hem shows the legs below it
  // (a dress to the knee).
  double skirtHem = 0.0;
  bool armour = false;             // a thick shell over trunk and limbs (breastplate, gauntlets, greaves)
  // A big rigid cuff round each forearm (a barbarian's bracer), as one mesh
  // of its own with a closed piece per arm: from the forearm's middle out
  // past the wrist, wider than the wrist and flared at its open end, which
  // the hand's base goes into.
  bool bracers = false;
  bool fists = false;              // hands as balls much wider than the wrist (a cartoon fist), no fingers
  // A cartoon thumb that springs sideways from the wrist, its base joint at
  // the wrist (as the metacarpals of many game rigs start there).
  bool wristThumb = false;
  // A thumb that springs from the side of the palm a third of the way out
  // and bends hard towards the fingers at each joint (the thumbs of blocky
  // game mittens and gloves).
  bool palmThumb = false;
  // A mitten: the fingers one flat block as wide as the palm and running on
  // from it, and a short stubby thumb out of the palm's side half way to the
  // knuckles (a glove, a space suit). Only for hands of two digits.
  bool mitten = false;
  // Fingers curled towards the palm by this many degrees at each of their
  // three joints, 0 (a flat hand) to 60 (nearly a fist): a relaxed hand
  // hanging at the side is curled 20 to 35 degrees a joint.
  double fingerCurlDeg = 0.0;
  // A hunched back: a hump of muscle over the upper back and the tops of the
  // shoulders, 0 (none) to 1, which swells the arms' sections where they
  // join the trunk upwards (a zombie, an ape, a bodybuilder).
  double hunch = 0.0;
  // A round belly over the lower trunk, 0 (none) to 1: it stands out in
  // front and to the sides past the hips and hangs down over the thighs'
  // heads, so that short thighs sink into it (a brute, a dwarf, a round
  // cartoon body).
  double belly = 0.0;
  // The head hung forward and down before the shoulders, 0 (upright) to 1:
  // its jaw hangs in front of the neck over the upper chest (a hunched
  // zombie, a brute); not with a helmet, a hat or hair.
  double headForward = 0.0;
  // No neck: the trunk's top rises to the jaw as wide as the head, and the
  // head sits straight on it (a brute, a troll, a blob of a monster).
  bool neckless = false;
  // Ears standing out from the sides of the head low down, from under the
  // eyes towards the jaw (a cartoon's or a chibi's), their height this share
  // of the head's: 0 (none), 0.15 to 0.4. They make the head's lower part
  // its widest.
  double ears = 0.0;
  // A box for a head (a robot's, a screen's): its half width this share of
  // the head's height, 0 (a round head) or 0.4 to 1; its top corners stand
  // out to the sides as far as the shoulders or farther.
  double boxHead = 0.0;
  // Horns, or a hood's ears, standing out sideways from the top of the
  // head: their length this share of the head's height, 0 (none) or 0.3 to
  // 1.
  double horns = 0.0;
  // Baggy trousers whose seat hangs low: under the crotch a fold of cloth
  // on the inner side of each thigh's top reaches in close to the centre
  // line, a narrow slit between the two, and stays there when the legs
  // turn out from the hips.
  bool dropCrotch = false;
  // A pouch hanging in front of each thigh, clear of it, each a closed mesh
  // of its own (belt pouches, holsters, tassels).
  bool pouches = false;
  // An articulated mannequin's joints: a ball of its own at each elbow,
  // wrist, knee and ankle, centred on the joint and a little wider than the
  // limb there (a wooden or a game mannequin, a robot of parts).
  bool ballJoints = false;
  // The body's surface open along the back of each thigh, a slit over a
  // third of its girth down the middle half of the thigh (faces an
  // artist deleted where a coat or a cape hides them).
  bool openThighBacks = false;
  // A closed helmet over the head that rests on the shoulders and hides the
  // neck (a knight's or a diver's helmet), as its own mesh.
  bool helmet = false;
  // With the helmet, two flat flaps of their own hanging against its sides
  // above the shoulders (a hood's ear flaps), as one mesh of two pieces.
  bool helmetFlaps = false;
  // A ring of its own round the neck's root resting on the shoulders (a
  // collar, a suit's neck ring, a gorget), as its own mesh.
  bool collar = false;
  Headwear headwear = Headwear::None;
  // A cape or a cloak, as a mesh of its own: it lies over the shoulders'
  // tops behind the neck, drops behind the shoulder blades and hangs from
  // the fullest part of the back above it down past the buttocks and behind
  // the legs, a little wider than the trunk and flaring towards its hem.
  bool cape = false;
  // The hem's height over the total height: 0.03 (to the ankles) to 0.5 (a
  // short cape to the waist).
  double capeHem = 0.12;
  // How far the cape stands off the back, as a share of the height: 0 (it
  // rests on the shoulder blades and the buttocks) to 0.08 (hanging free).
  double capeGap = 0.0;
  // A solid sheet (closed, a hundredth of the height thick) instead of a
  // thin open shell of one layer.
  bool capeSolid = false;
  // How far a cloak wraps round the body's sides towards the front: 0 (the
  // back alone, side to side) to 1 (round to the front, open down the
  // chest and the belly).
  double capeWrap = 0.0;
  // Calf girth, 1 to 2: heavy calves swell backwards up behind the knee, so
  // that the knee's section is much deeper than wide (game characters'
  // trousers and boots, a chubby body).
  double calf = 1.0;
  // Rigid shells round the lower legs, as a robot's or a mech's shin plates:
  // each a box from the ankle up to just below the knee, this many times the
  // knee's radius across it (0: none; 1.5 to 2), under a short thigh: the
  // knee two thirds of the way up from the ankle to the hip.
  double shinShell = 0.0;
  // Short round boots in place of the feet: each a shaft as deep as the
  // foot is long, rigid with the shin from half way up it down to the sole,
  // and a toe cap reaching a little in front of it (a knight's greaves and
  // sabatons, a cartoon boot); the toes reach barely ahead of the ankle.
  bool boots = false;
  // The whole model turned about the up axis, anticlockwise seen from above,
  // from facing -Y (180: facing +Y, as a model exported facing the other
  // way comes); the joints turn with it.
  double turnDeg = 0.0;
  // The whole model tipped forward about the line where the soles meet the
  // floor (a model exported leaning), 0 to 15 degrees; the joints tip with it.
  double leanDeg = 0.0;
  Prop prop = Prop::None;
  bool separateHead = false;       // the head as its own closed mesh over the neck
  bool eyes = true;                // two closed eyeball meshes
  int targetVertices = 20000;      // approximate vertex count of the body mesh (400 and up)
  std::uint32_t seed = 1;          // random variation of proportions and girth
};

// Mesh names of the result, in this order when present.
inline constexpr const char* kBodyMesh = "Body";
inline constexpr const char* kHeadMesh = "Head";
inline constexpr const char* kEyeLeftMesh = "Eye_L";
inline constexpr const char* kEyeRightMesh = "Eye_R";
inline constexpr const char* kClothingMesh = "Clothing";
inline constexpr const char* kArmourMesh = "Armour";
inline constexpr const char* kSkirtMesh = "Skirt";
inline constexpr const char* kCapeMesh = "Cape";
inline constexpr const char* kPouchLeftMesh = "Pouch_L";
inline constexpr const char* kPouchRightMesh = "Pouch_R";
inline constexpr const char* kJointBallsMesh = "Joint_Balls";
inline constexpr const char* kHelmetMesh = "Helmet";
inline constexpr const char* kHelmetFlapsMesh = "Helmet_Flaps";
inline constexpr const char* kCollarMesh = "Collar";
inline constexpr const char* kBracersMesh = "Bracers";
inline constexpr const char* kHatMesh = "Hat";
inline constexpr const char* kHairMesh = "Hair";
inline constexpr const char* kPropMesh = "Prop";

struct Mannequin {
  core::Model model;         // Body first, then Head, Eye_L, Eye_R, Clothing, Armour, Skirt, Cape, Pouch_L, Pouch_R, Joint_Balls, Helmet, Helmet_Flaps, Collar, Bracers, Hat or Hair, Prop as asked
  core::Skeleton skeleton;   // the true joint centres, "HX_Base_" names, root HX_Base_Hip
  double height = 0.0;       // in output units, equal to the Z extent of the model (upright, before a lean)
  Params params;             // the parameters after clamping to their ranges
};

// Clamps every parameter into its range (see Params).
Params Clamped(const Params& params);

// Builds a mannequin. Never fails: parameters are clamped first.
Mannequin Generate(const Params& params);

// Parameters drawn from the whole range for sweep number `index`
// (deterministic). The realistic range spans child to heroic bodies; the
// stylised range adds the game characters' kinds: big heads, short legs,
// long arms, wide T poses, mittens and 3 or 4 fingers, low-poly surfaces,
// armour and long skirts. The mixed range combines them as characters come:
// each case draws a pose (arm angle, arms forward, one arm lowered, leg
// spread, stride, knee bend, hunch), a build (head and leg shares, bulk, arm
// length, vertex count) and pieces (skirt, armour, clothing, a helmet, hat or
// hair, a prop) independently, each within the range it holds alone. The
// mixed range with capes draws every case as the mixed range does, and then
// a cape on about a third of them (its length, how far it stands off the
// back, thin or solid, how far it wraps round), from numbers of its own. The
// mixed range with the arms down draws every case as the mixed range does,
// then both arms hanging 65 to 85 degrees below the horizontal (one arm
// lowered alone is not drawn there).
enum class SweepRange { Realistic, Stylised, Mixed, MixedCapes, MixedArmsDown };
Params SweepParams(std::uint32_t index, int targetVertices = 20000, SweepRange range = SweepRange::Realistic);

// The finger names of a hand of `count` fingers in the order above
// ("Thumb", "Index", "Mid", "Ring", "Pinky").
int FingerNames(int count, const char* out[5]);

// Writes the meshes as OBJ (one "o" block per mesh). yUp writes Y-up axes,
// front +Z, as common content tools export: engine (x, y, z) -> file (x, z, -y).
// The first line names the axes. Answers false on an output error.
bool WriteObj(const std::string& path, const core::Model& model, bool yUp);

// Writes the true joints as JSON: {"units", "up", "height", "joints": [{"name",
// "parent", "position"}]}, positions in the axes of the OBJ (yUp as above).
bool WriteSkeletonJson(const std::string& path, const Mannequin& mannequin, bool yUp);

}  // namespace autorig::mannequin
