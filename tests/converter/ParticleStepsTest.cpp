// The particle step: a particle node's particle system takes the node's
// visibility; a particle node without one stops the conversion.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/effects/Particles.h"

namespace QV::Convert {
namespace {

using test::Node;

TEST(SyncParticlesHide, TheSystemFollowsItsNode) {
  for (bool hidden : {true, false}) {
    CPointer<CNode> node = Node(u"Sparks", 0x04000000u);
    CPointer<CParticles> particles(new CParticles);
    particles->IsHide = !hidden;
    node->AttachChild(particles.Get());
    node->IsHide = hidden;
    particles->SetModified(false);
    ASSERT_EQ(SyncParticlesHide(node.Get()), QV_OK) << hidden;
    EXPECT_EQ(particles->IsHide, hidden);
    EXPECT_TRUE(particles->IsModified());
  }
  CPointer<CNode> bare = Node(u"Empty", 0x04000000u);
  EXPECT_EQ(SyncParticlesHide(bare.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(SyncParticlesHide(nullptr), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
