// Member reports for value kinds that the member visitor has no operation
// of its own for: transforms, four-float values, UV points, lists of
// numbers and matrices, each as a small group of plain reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Transform.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

// A transform as a group of its sign (shown under `signName`), scale,
// stretch, rotation and translation.
inline void ReportTransform(IMemberVisitor& v, const WString& name, CTransform<float>& t,
                            const char16_t* signName = u"Factor", bool readOnly = false) {
  v.BeginGroup(name);
  v.EnterGroup();
  v.MemberFloat(signName, &t.Sign, readOnly);
  v.MemberVector3(u"Scale", &t.Scale.x, readOnly);
  v.MemberQuaternion(u"Stretch", &t.Stretch.x, readOnly);
  v.MemberQuaternion(u"Rotate", &t.Rotate.x, readOnly);
  v.MemberVector3(u"Translate", &t.Translate.x, readOnly);
  v.LeaveGroup();
}

// Four floats in the x, y, z, w report.
inline void ReportFloat4(IMemberVisitor& v, const WString& name, std::array<float, 4>& value) {
  v.MemberQuaternion(name, value.data(), false);
}

// A UV point as a three-float report of (u, v, 0) on a copy.
inline void ReportPoint(IMemberVisitor& v, const WString& name, float u, float w) {
  float uv[3] = {u, w, 0.0f};
  v.MemberVector3(name, uv, false);
}

template <class T>
void ReportNumberList(IMemberVisitor& v, const WString& name, std::vector<T>& values) {
  v.BeginList(name, static_cast<std::int32_t>(values.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < values.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    if constexpr (std::is_same_v<T, float>) v.MemberFloat(u"", &values[i], false);
    else if constexpr (std::is_same_v<T, std::uint32_t>) v.MemberUInt(u"", &values[i], false);
    else v.MemberInt(u"", &values[i], false);
  }
  v.LeaveGroup();
}

// A list of floats whose items are reported as members named by their
// index ("0", "1", ...), each editable in place.
inline void ReportIndexedFloats(IMemberVisitor& v, const WString& name, std::vector<float>& values) {
  v.BeginList(name, static_cast<std::int32_t>(values.size()));
  v.EnterGroup();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string label = std::to_string(i);
    v.MemberFloat(WString(label.begin(), label.end()), &values[i], false);
  }
  v.LeaveGroup();
}

// A 4x4 matrix as a list of its sixteen floats, row by row, in place.
inline void ReportMatrix(IMemberVisitor& v, const WString& name, CMatrix4<float>& m) {
  v.BeginList(name, 16);
  v.EnterGroup();
  for (int i = 0; i < 16; ++i) {
    v.BeginListItem(i);
    v.MemberFloat(u"", &m.m[i / 4][i % 4], false);
  }
  v.LeaveGroup();
}

// Each item of a list (a key, a record with its own DescribeMembers) as a
// numbered list item holding a group of its members.
template <class List>
void ReportItemGroups(IMemberVisitor& v, List& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    items[i].DescribeMembers(v);
    v.LeaveGroup();
  }
}

}  // namespace QV
