// Trelvan's module file loaded and started by the host, and a fake group
// served under an object id.
#pragma once

#include "support/fake_group.h"
#include "support/plc_host.h"

inline constexpr uint32_t kGroupOid = 0x05030100;

class TrelvanHost : public PlcLibraryHost {
public:
    TrelvanHost() : PlcLibraryHost({"Trelvan.kmx"}) {
        EXPECT_EQ(host.server.AddHostObject(kGroupOid, static_cast<IMcCommandTarget*>(&group)), S_OK_);
    }
    ~TrelvanHost() {
        group.DropAll();
        (void)host.server.RemoveHostObject(kGroupOid);
        host.loader.UnloadAll();
        EXPECT_EQ(group.refs, 0);
    }

    FakeGroup group;
};
