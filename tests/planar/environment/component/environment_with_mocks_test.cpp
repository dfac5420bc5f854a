// An environment reading its layout from the configuration mocks: a
// processing unit, two parts and 2 x 2 tiles each.
#include "environment_test_support.h"
#include "planar/mocks/planar_mocks.h"

namespace {

using namespace environment_test;

TEST(PlanarEnvironmentWithMocks, TwoPartsOfFourTilesReachOp) {
    World w;
    std::vector<IServedObject*> mocks;
    auto make = [&](IComponentBase* (*create)(), uint32_t oid, uint32_t parent) {
        IServedObject* o = static_cast<IServedObject*>(create());
        o->AddRef();
        o->SetObjectId(oid);
        o->SetParentId(parent);
        w.server.Serve(oid, kIidServedObject, o);
        mocks.push_back(o);
        return o;
    };
    make(&CreateProcessingUnitMock, kUnit, 0);
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t part = 0x03180100 + 0x100 * p;
        make(&CreatePartMock, part, kUnit);
        for (int32_t t = 0; t < 4; ++t) {
            IServedObject* tile = make(&CreateTileMock, part + 1 + uint32_t(t), part);
            const int32_t at[2] = {480 * int32_t(p) + 240 * (t % 2), 240 * (t / 2)};
            ASSERT_EQ(tile->SetObjPara(0x03176018, 8, at, 0), S_OK_);
        }
    }
    // Parents first, so that children find them.
    for (IServedObject* o : mocks) ASSERT_EQ(w.To(o, kObjStateSafeop), S_OK_);
    const uint32_t unit = kUnit;
    ASSERT_EQ(w.env->SetObjPara(kParamProcessingUnit, 4, &unit, 0), S_OK_);
    ASSERT_EQ(w.ToOp(), S_OK_);
    w.Cycle();
    // The found unit goes to the neighbour manager and, as its status face,
    // to the data object; the blob names the environment.
    RtSharedPtr<PlanarEnvironmentData> data = w.env->GetEnvironmentData();
    ASSERT_TRUE(data->unitStatus);
    EXPECT_TRUE(data->Manager().processingUnit);
    uint32_t nameLength = 0;
    const uint8_t* name = w.env->Blob().Get(4, &nameLength);
    ASSERT_TRUE(name && nameLength >= 1);
    EXPECT_EQ(name[nameLength - 1], 0);

    uint32_t stators = 0, len = 4;
    EXPECT_EQ(w.env->GetObjPara(kParamStatorCount, &len, &stators, 0), S_OK_);
    EXPECT_EQ(stators, 8u);
    EXPECT_EQ(w.env->Status().statorCount, 8u);
    uint8_t records[100];
    len = sizeof records;
    EXPECT_EQ(w.env->GetObjPara(kParamPartStatus, &len, records, 0), S_OK_);
    EXPECT_EQ(len, 80u);
    EXPECT_EQ(w.env->Readers().Count(), 2u);

    for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) EXPECT_EQ(w.To(w.env, s), S_OK_);
    for (auto it = mocks.rbegin(); it != mocks.rend(); ++it) EXPECT_EQ(w.To(*it, kObjStateInit), S_OK_);
    // The unit and the two parts stay held by the environment's readers
    // until it goes; the leak check sees the rest.
    uint32_t held = 0;
    for (IServedObject* o : mocks) held += o->Release();
    EXPECT_EQ(held, 3u);
}

}  // namespace
