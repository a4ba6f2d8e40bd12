// Small FBX ASCII files written by hand for what exporters do not make.
#pragma once

#include <string>

namespace fbx_test {

// Builds complete FBX ASCII documents as strings, each starting with this shared header and
// followed by an Objects and a Connections section. Objects are tied together by their numeric
// ids: an "OO" line links child to parent, with 0 as the scene root, and an "OP" line links an
// object to a named property. In PolygonVertexIndex a negative entry closes a polygon and stands
// for its bitwise complement, so -4 is corner 3. Every number after an asterisk is the length of
// the array behind it and must change with it. TurnedBlendShapeFile edits the text of
// BlendShapeFile, so those two have to be changed together.
inline std::string Header() {
  // Axes are numbered X 0, Y 1, Z 2, so this declares Y up, Z to the front and X as the coordinate
  // axis, all positive. The coordinates in the files below are in these axes. No unit scale is
  // written, which leaves a reader to its default.
  return "; FBX 7.4.0 project file\n"
         "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
         "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
         "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
         "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
         "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
         "\t}\n}\n";
}

// A node Box translated (1, 2, 3), pre-rotated 90 degrees about X and
// post-rotated 30 degrees about Y, inheriting no parent scale, whose mesh is
// offset by the geometric translation (0, 0, 5): a triangle and a polygon of
// two corners.
inline std::string PivotsFile() {
  // The index list 0,1,-3,1,-4 reads as the triangle 0,1,2 and then the polygon 1,3, which has too
  // few corners to make a face. RotationActive is what switches the pre- and post-rotation on. The
  // geometric translation moves the mesh but not the node or its children: vertex (1,0,0) lies at
  // (1,0,5) in the node's space before the node's own rotation and translation apply.
  return Header() +
         "Objects:  {\n"
         "\tGeometry: 100, \"Geometry::Tri\", \"Mesh\" {\n"
         "\t\tVertices: *12 { a: 1,0,0,0,1,0,0,0,1,2,2,2 }\n"
         "\t\tPolygonVertexIndex: *5 { a: 0,1,-3,1,-4 }\n"
         "\t\tGeometryVersion: 124\n\t}\n"
         "\tModel: 200, \"Model::Box\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
         "\t\t\tP: \"RotationActive\", \"bool\", \"\", \"\",1\n"
         "\t\t\tP: \"PreRotation\", \"Vector3D\", \"Vector\", \"\",90,0,0\n"
         "\t\t\tP: \"PostRotation\", \"Vector3D\", \"Vector\", \"\",0,30,0\n"
         "\t\t\tP: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\",0,0,5\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n"
         "\t\t\tP: \"InheritType\", \"enum\", \"\", \"\",2\n"
         "\t\t}\n\t}\n"
         "}\n"
         "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n}\n";
}

// A null node Mover whose X translation goes from 0 to 10 in one second, in
// the take "Tänzer" (UTF-8), with two cameras under it and a light (with a
// child) under the root.
inline std::string TakeFile() {
  // A second is 46186158000 ticks of KTime, so the stop time and the last key fall at exactly one
  // second. Key flag 4 is linear interpolation, which puts Mover at X 5 after half a second, and
  // KeyAttrRefCount 2 lets both keys share one attribute record. The curve drives d|X of the curve
  // node, which is tied both to Mover's translation and, through the layer, to the stack. At the
  // end CamA, one unit above Mover, is at (10,1,0). The escape \xA4 ends before the n, which is
  // not a hexadecimal digit.
  return Header() +
         "Objects:  {\n"
         "\tModel: 200, \"Model::Mover\", \"Null\" {\n\t\tVersion: 232\n\t}\n"
         "\tModel: 210, \"Model::CamA\", \"Camera\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,1,0\n\t\t}\n\t}\n"
         "\tNodeAttribute: 211, \"NodeAttribute::CamA\", \"Camera\" {\n\t\tTypeFlags: \"Camera\"\n\t}\n"
         "\tModel: 220, \"Model::CamB\", \"Camera\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,2,0\n\t\t}\n\t}\n"
         "\tNodeAttribute: 221, \"NodeAttribute::CamB\", \"Camera\" {\n\t\tTypeFlags: \"Camera\"\n\t}\n"
         "\tModel: 230, \"Model::Lamp\", \"Light\" {\n\t\tVersion: 232\n\t}\n"
         "\tNodeAttribute: 231, \"NodeAttribute::Lamp\", \"Light\" {\n\t\tTypeFlags: \"Light\"\n\t}\n"
         "\tModel: 240, \"Model::UnderLamp\", \"Null\" {\n\t\tVersion: 232\n\t}\n"
         "\tAnimationStack: 300, \"AnimStack::T\xC3\xA4nzer\", \"\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
         "\tAnimationLayer: 301, \"AnimLayer::Base\", \"\" {\n\t}\n"
         "\tAnimationCurveNode: 302, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
         "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
         "\tAnimationCurve: 303, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
         "\t\tKeyTime: *2 { a: 0,46186158000 }\n\t\tKeyValueFloat: *2 { a: 0,10 }\n"
         "\t\tKeyAttrFlags: *1 { a: 4 }\n\t\tKeyAttrDataFloat: *4 { a: 0,0,0,0 }\n"
         "\t\tKeyAttrRefCount: *1 { a: 2 }\n\t}\n"
         "}\n"
         "Connections:  {\n"
         "\tC: \"OO\",200,0\n\tC: \"OO\",210,200\n\tC: \"OO\",211,210\n\tC: \"OO\",220,200\n\tC: \"OO\",221,220\n"
         "\tC: \"OO\",230,0\n\tC: \"OO\",231,230\n\tC: \"OO\",240,230\n"
         "\tC: \"OO\",301,300\n\tC: \"OO\",302,301\n\tC: \"OP\",302,200, \"Lcl Translation\"\n"
         "\tC: \"OP\",303,302, \"d|X\"\n"
         "}\n";
}

// A quad mesh under two nested groups, each translated.
inline std::string NestedFile() {
  // Panel has no transform of its own, so its place comes only from its parents: Outer adds 10 in
  // X and Inner 20 in Y, and corner 2 at (1,1,0) ends up at (11,21,0). A reader that drops or
  // merges a group without keeping its translation would show up here.
  return Header() +
         "Objects:  {\n"
         "\tGeometry: 100, \"Geometry::Quad\", \"Mesh\" {\n"
         "\t\tVertices: *12 { a: 0,0,0,1,0,0,1,1,0,0,1,0 }\n"
         "\t\tPolygonVertexIndex: *4 { a: 0,1,2,-4 }\n\t\tGeometryVersion: 124\n\t}\n"
         "\tModel: 200, \"Model::Outer\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",10,0,0\n\t\t}\n\t}\n"
         "\tModel: 210, \"Model::Inner\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,20,0\n\t\t}\n\t}\n"
         "\tModel: 220, \"Model::Panel\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
         "}\n"
         "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",210,200\n\tC: \"OO\",220,210\n\tC: \"OO\",100,220\n}\n";
}

// A quad Face with a blend shape of two channels: Smile (one shape that
// lifts corner 2 by 1 and corner 3 by 0.000005) and Blink (two in-between
// shapes); the take "Talk" turns Smile from 0 to 100 percent in one
// second, 50 percent at half a second.
inline std::string BlendShapeFile() {
  // A shape stores offsets, not positions, for just the corners named in Indexes: at 100 percent
  // Smile takes corner 2 from (1,1,0) to (1,1,1). Shapes hang on a channel, channels on the
  // deformer and the deformer on the geometry. FullWeights needs one entry per shape, in the order
  // in which the shapes are connected, so BlinkHalf is reached at 50 and BlinkFull at 100, lifting
  // corner 0 by 0.5 and by 1. The middle key time, 23093079000, is half of the second, and
  // KeyAttrRefCount has to equal the number of keys, here 3.
  return Header() +
         "Objects:  {\n"
         "\tGeometry: 100, \"Geometry::Quad\", \"Mesh\" {\n"
         "\t\tVertices: *12 { a: 0,0,0,1,0,0,1,1,0,0,1,0 }\n"
         "\t\tPolygonVertexIndex: *4 { a: 0,1,2,-4 }\n\t\tGeometryVersion: 124\n\t}\n"
         "\tGeometry: 110, \"Geometry::SmileShape\", \"Shape\" {\n\t\tVersion: 100\n"
         "\t\tIndexes: *2 { a: 2,3 }\n\t\tVertices: *6 { a: 0,0,1,0,0,0.000005 }\n"
         "\t\tNormals: *6 { a: 0,0,0,0,0,0 }\n\t}\n"
         "\tGeometry: 111, \"Geometry::BlinkHalf\", \"Shape\" {\n\t\tVersion: 100\n"
         "\t\tIndexes: *1 { a: 0 }\n\t\tVertices: *3 { a: 0,0,0.5 }\n\t\tNormals: *3 { a: 0,0,0 }\n\t}\n"
         "\tGeometry: 112, \"Geometry::BlinkFull\", \"Shape\" {\n\t\tVersion: 100\n"
         "\t\tIndexes: *1 { a: 0 }\n\t\tVertices: *3 { a: 0,0,1 }\n\t\tNormals: *3 { a: 0,0,0 }\n\t}\n"
         "\tModel: 200, \"Model::Face\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
         "\tDeformer: 300, \"Deformer::Morphs\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n"
         "\tDeformer: 310, \"SubDeformer::Smile\", \"BlendShapeChannel\" {\n\t\tVersion: 100\n"
         "\t\tDeformPercent: 0\n\t\tFullWeights: *1 { a: 100 }\n\t}\n"
         "\tDeformer: 320, \"SubDeformer::Blink\", \"BlendShapeChannel\" {\n\t\tVersion: 100\n"
         "\t\tDeformPercent: 0\n\t\tFullWeights: *2 { a: 50,100 }\n\t}\n"
         "\tAnimationStack: 400, \"AnimStack::Talk\", \"\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
         "\tAnimationLayer: 401, \"AnimLayer::Base\", \"\" {\n\t}\n"
         "\tAnimationCurveNode: 402, \"AnimCurveNode::DeformPercent\", \"\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"d|DeformPercent\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
         "\tAnimationCurve: 403, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
         "\t\tKeyTime: *3 { a: 0,23093079000,46186158000 }\n\t\tKeyValueFloat: *3 { a: 0,50,100 }\n"
         "\t\tKeyAttrFlags: *1 { a: 4 }\n\t\tKeyAttrDataFloat: *4 { a: 0,0,0,0 }\n"
         "\t\tKeyAttrRefCount: *1 { a: 3 }\n\t}\n"
         "}\n"
         "Connections:  {\n"
         "\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n\tC: \"OO\",300,100\n\tC: \"OO\",310,300\n\tC: \"OO\",320,300\n"
         "\tC: \"OO\",110,310\n\tC: \"OO\",111,320\n\tC: \"OO\",112,320\n"
         "\tC: \"OO\",401,400\n\tC: \"OO\",402,401\n\tC: \"OP\",402,310, \"DeformPercent\"\n"
         "\tC: \"OP\",403,402, \"d|DeformPercent\"\n"
         "}\n";
}

// The blend-shape file with the mesh node Face turned 90 degrees about Z,
// which the take moves from X 0 to 10 in its second.
inline std::string TurnedBlendShapeFile() {
  // Starting from the finished text keeps the quad, the shapes and the take identical to the plain
  // file, so the turn and the movement are the only differences.
  std::string text = BlendShapeFile();
  // Replaces the first occurrence only. The searched text must match BlendShapeFile to the last
  // tab and line break, because a failed find gives npos and std::string::replace then throws
  // std::out_of_range.
  auto replace = [&text](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  // The rotation is a constant on the node, and only the translation gets a curve. Ids 404 and 405
  // follow the last one in use, 403, since an id must be unique in the file. At the end of the
  // take corner 1 of the quad, (1,0,0), is turned to (0,1,0) and moved to (10,1,0).
  replace("\tModel: 200, \"Model::Face\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n",
          "\tModel: 200, \"Model::Face\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
          "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n\t\t}\n\t}\n"
          "\tAnimationCurveNode: 404, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
          "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
          "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
          "\tAnimationCurve: 405, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4009\n"
          "\t\tKeyTime: *2 { a: 0,46186158000 }\n\t\tKeyValueFloat: *2 { a: 0,10 }\n"
          "\t\tKeyAttrFlags: *1 { a: 4 }\n\t\tKeyAttrDataFloat: *4 { a: 0,0,0,0 }\n"
          "\t\tKeyAttrRefCount: *1 { a: 2 }\n\t}\n");
  // The matched line is written back first, so Face stays under the root. The new curve node joins
  // layer 401, which already carries the Smile curve, so one take holds both animations.
  replace("\tC: \"OO\",200,0\n",
          "\tC: \"OO\",200,0\n\tC: \"OO\",404,401\n\tC: \"OP\",404,200, \"Lcl Translation\"\n"
          "\tC: \"OP\",405,404, \"d|X\"\n");
  return text;
}

// A quad Panel skinned by two clusters whose bones, one below the other,
// are both named Bone: the first moves corners 0 and 1, the second corners
// 2 and 3. The reader makes one bone of a name, and lists it once for each
// cluster.
inline std::string SameNamedBonesFile() {
  // Used for Transform and TransformLink of both clusters, so mesh and bones share one bind
  // position and neither bone moves a corner at rest.
  const std::string identity = "*16 { a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 }";
  // Writes one cluster. Corners must name exactly two vertices, since the array lengths and the
  // two weights of 1 are fixed here.
  auto cluster = [&](const char* id, const char* name, const char* corners) {
    // The first operand is made a std::string because two character pointers cannot be added.
    return std::string("\tDeformer: ") + id + ", \"SubDeformer::" + name + "\", \"Cluster\" {\n\t\tVersion: 100\n" +
           "\t\tIndexes: *2 { a: " + corners + " }\n\t\tWeights: *2 { a: 1,1 }\n" +
           "\t\tTransform: " + identity + "\n\t\tTransformLink: " + identity + "\n\t}\n";
  };
  // The bones differ only in their ids, 300 and 310, and the connections go by id, so equal names
  // are legal in the file. Each bone is linked to its cluster, both clusters to the skin and the
  // skin to the geometry. As the clusters share no corner, each corner follows a single bone with
  // full weight.
  return Header() +
         "Objects:  {\n"
         "\tGeometry: 100, \"Geometry::Quad\", \"Mesh\" {\n"
         "\t\tVertices: *12 { a: 0,0,0,1,0,0,1,1,0,0,1,0 }\n"
         "\t\tPolygonVertexIndex: *4 { a: 0,1,2,-4 }\n\t\tGeometryVersion: 124\n\t}\n"
         "\tModel: 200, \"Model::Panel\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
         "\tModel: 300, \"Model::Bone\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
         "\tModel: 310, \"Model::Bone\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
         "\tDeformer: 400, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n" +
         cluster("410", "A", "0,1") + cluster("420", "B", "2,3") +
         "}\n"
         "Connections:  {\n"
         "\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n\tC: \"OO\",300,0\n\tC: \"OO\",310,300\n"
         "\tC: \"OO\",400,100\n\tC: \"OO\",410,400\n\tC: \"OO\",420,400\n"
         "\tC: \"OO\",300,410\n\tC: \"OO\",310,420\n"
         "}\n";
}

}  // namespace fbx_test
