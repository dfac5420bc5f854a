// Brisko's and Quandel's module files loaded and started by the host, with
// two fake legacy axes served under the object ids of their axis numbers.
#pragma once

#include "support/fake_axis.h"
#include "support/plc_host.h"

// Legacy axis numbers and the object ids the blocks make of them.
inline constexpr uint32_t kSlaveAxis = 3, kMasterAxis = 4;
inline constexpr uint32_t kSlaveOid = (kSlaveAxis | 0x501000) << 4;
inline constexpr uint32_t kMasterOid = (kMasterAxis | 0x501000) << 4;

class AxisHost : public PlcLibraryHost {
public:
    explicit AxisHost(std::initializer_list<const char*> files = {"Brisko.kmx", "Quandel.kmx"})
        : PlcLibraryHost(files) {
        EXPECT_EQ(host.server.AddHostObject(kSlaveOid, static_cast<IMcCommandTarget*>(&axis)), S_OK_);
        EXPECT_EQ(host.server.AddHostObject(kMasterOid, static_cast<IMcCommandTarget*>(&master)), S_OK_);
    }
    ~AxisHost() {
        axis.DropAll();
        master.DropAll();
        (void)host.server.RemoveHostObject(kSlaveOid);
        (void)host.server.RemoveHostObject(kMasterOid);
        host.loader.UnloadAll();
        EXPECT_EQ(axis.refs, 0);
        EXPECT_EQ(axis.parameters.refs, 0);
    }

    FakeAxis axis;
    FakeAxis master;
};
