// A unit of a client may define the identifiers itself through initguid.h, as
// on Windows, without colliding with the layer's own definitions.
#include <initguid.h>
#include <dshow.h>

#include <gtest/gtest.h>

namespace {

TEST(InitGuid, ClientDefinitionsLinkBesideTheLayers) {
    EXPECT_EQ(0x56a86891u, IID_IPin.Data1);
    EXPECT_EQ(0xe436ebb3u, CLSID_FilterGraph.Data1);
}

}  // namespace
