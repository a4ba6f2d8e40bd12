// Layered motion files for the tests: messages built with the generated
// classes, wrapped in a content file by our own writer (raw data as root 0,
// the writer's "FileAppVersion" record, an LZMA body).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "basedatainfo.pb.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/RawData.h"
#include "qv/scene/SceneClasses.h"
#include "qv/persistence/ContentPackage.h"

namespace qvtest {

using MotionData = QVProto::QVMotionData;
using Control = QVProto::MMotionWithLayerKey_MControlBase;

// A stream-wide record that passes the reader's checks.
inline void SetGlobal(MotionData& data, int major, int minor, bool hik = false) {
  auto* g = data.mutable_global();
  g->set_apname("Test writer");
  g->set_apversion(1);
  g->mutable_fileversion()->set_major(major);
  g->mutable_fileversion()->set_minor(minor);
  g->set_bonegeneration("Test bones");
  g->set_ishiktype(hik);
  g->set_animationfps(30);
}

inline QVProto::MBone_MBoneNode* AddBone(MotionData& data, const std::string& name, int parent, int hik = -1) {
  auto* b = data.mutable_bone()->add_bonenodes();
  b->set_bonenodename(name);
  b->set_parentnodeindex(parent);
  b->set_mappedhiknumber(hik);
  return b;
}

template <class Key>
void SetRotation(Key& key, float x, float y, float z, float a) {
  auto* r = key.mutable_rotate();
  r->set_x(x); r->set_y(y); r->set_z(z); r->set_a(a);
}

// A keyframe control record with keys at the given stream times; each key
// translates by its time along X.
inline void FillKeyframe(Control& c, std::initializer_list<int> times) {
  c.set_controltype(0);
  for (int t : times) {
    auto* k = c.add_keys();
    k->set_keytime(t);
    k->mutable_translate()->set_x(static_cast<float>(t));
    SetRotation(*k, 0, 0, 0, 1);
  }
}

// The first custom data of the class on an object.
template <class T>
T* FindData(const QV::CBase* object) {
  for (QV::CCustomData* d = object ? object->GetCustomData() : nullptr; d; d = d->GetNext())
    if (auto* found = dynamic_cast<T*>(d)) return found;
  return nullptr;
}

class MotionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::RegisterCreatorLists();
    QV::RegisterSceneClasses();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("qv-pbmotion-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  QV::WString PathOf(const std::string& name) const { return QV::Utf8ToWide((dir / name).string()); }

  // Writes the bytes as the raw data root of a content file.
  QV::WString WriteBytes(const std::string& bytes, std::int32_t appVersion = 8000000,
                         const std::string& name = "motion.qvMotion") {
    QV::CPointer<QV::CRawData> raw(new QV::CRawData);
    if (!bytes.empty()) {
      EXPECT_EQ(raw->SetBytes(bytes.size(), bytes.data()), QV::QV_OK);
    }
    const QV::WString path = PathOf(name);
    EXPECT_EQ(QV::SaveFilePackage(path, nullptr, raw.Get(), u"Test writer", appVersion, nullptr, true, nullptr,
                                  nullptr, nullptr),
              QV::QV_OK);
    return path;
  }
  QV::WString Write(const MotionData& data, std::int32_t appVersion = 8000000,
                    const std::string& name = "motion.qvMotion") {
    return WriteBytes(data.SerializePartialAsString(), appVersion, name);
  }

  std::filesystem::path dir;
};

}  // namespace qvtest
