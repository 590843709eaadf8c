#pragma once
// A data module over a temporary folder, the simulator, and the gateway
// client attached to both, for tests of what a login or a send does.

#include "gateway/uSmsInterface.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

class GatewayModuleTest : public ::testing::Test {
protected:
    // config: the simulator's accounts (JSON); empty for its demo account.
    explicit GatewayModuleTest(const QByteArray& config = QByteArray()) : sim(config) {}

    void SetUp() override {
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        TSmsInterface::Attach(dm.get());
        TSmsInterface::Reset();
    }
    void TearDown() override {
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }

    TempHome home;
    SimProcess sim;
    std::unique_ptr<TDataModule1> dm;
};
