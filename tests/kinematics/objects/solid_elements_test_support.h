// The world of the solid-element tests: an object server with a category
// index, one configured physical configuration, transformation objects on
// the generic core as parents, and the closed forms the tests compare
// against (rotations from the angles, the rigid-body record moved onto the
// link, points and boxes).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kinematics/objects/generic_core.h"
#include "kinematics/objects/objects_test_support.h"
#include "kinematics/objects/solid_element.h"
#include "kinematics/objects/trafo_object_core.h"

namespace solid_test {

inline constexpr uint32_t kConfigOid = 0x05010200;
inline constexpr uint32_t kParentOid = 0x05010300;
inline constexpr uint32_t kElementOid = 0x05010400;
inline constexpr uint32_t kXyz = 0x0501009D;     // KyH3D_2XZ: 3 DOFs, five link frames, the generic core
inline constexpr uint32_t kOffset = 0x05010032;  // KyT0D_Offset: no DOFs

using Generic3Core = CTrafoObjectCore<GenericCoreClass<3>>;

struct Mat3 {
    double a[3][3];
};

inline Mat3 Mul(const Mat3& x, const Mat3& y) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.a[i][j] += x.a[i][k] * y.a[k][j];
    return r;
}

// Rz(A) Ry(B) Rx(C), angles in degrees.
inline Mat3 RotationZyxDegrees(double A, double B, double C) {
    const double d = M_PI / 180.0;
    const double a = A * d, b = B * d, c = C * d;
    const Mat3 z = {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
    const Mat3 y = {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
    const Mat3 x = {{{1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}}};
    return Mul(Mul(z, y), x);
}

// A body of mass m with inertia I about its own origin and first moment h
// (both in its own frame), placed by p = R q + t: the record about the link
// origin in link coordinates, summed point mass by point mass:
// I' = R I R^T + m (|t|^2 1 - t t^T) + 2 (g.t) 1 - (g t^T + t g^T), g = R h;
// h' = g + m t.
inline SpatialInertia PlaceRecord(const SpatialInertia& body, const Mat3& R, const double t[3]) {
    const double I[3][3] = {
        {body.Ixx, body.Ixy, body.Ixz}, {body.Ixy, body.Iyy, body.Iyz}, {body.Ixz, body.Iyz, body.Izz}};
    const double h[3] = {body.hx, body.hy, body.hz};
    double g[3] = {}, out[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) g[i] += R.a[i][k] * h[k];
    const double tt = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    const double gt = g[0] * t[0] + g[1] * t[1] + g[2] * t[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double rot = 0.0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) rot += R.a[i][k] * I[k][l] * R.a[j][l];
            const double delta = i == j ? 1.0 : 0.0;
            out[i][j] = rot + body.m * (tt * delta - t[i] * t[j]) + 2.0 * gt * delta - (g[i] * t[j] + t[i] * g[j]);
        }
    return {out[0][0], out[1][1], out[2][2], out[0][1], out[1][2], out[0][2],
            g[0] + body.m * t[0], g[1] + body.m * t[1], g[2] + body.m * t[2], body.m};
}

inline void ExpectRecordNear(const SpatialInertia& got, const SpatialInertia& want, double tol, const char* what) {
    const double* g = &got.Ixx;
    const double* w = &want.Ixx;
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(g[i], w[i], tol * std::fmax(1.0, std::fabs(w[i]))) << what << " value " << i;
}

class SolidFixture : public ::testing::Test {
protected:
    void SetUp() override {
        config = NewComObject<KyPhysicalConfiguration>();
        config->AddRef();
        config->SetObjectId(kConfigOid);
        ASSERT_EQ(objects_test::WalkTo(config, kObjStatePreop, &server), S_OK_);
    }
    void TearDown() override {
        for (IServedObject* e : elements) {
            EXPECT_GE(objects_test::WalkTo(e, kObjStateInit, &server), 0);
            e->Release();
        }
        for (CTrafoBase* t : trafos) {
            EXPECT_GE(objects_test::WalkTo(t, kObjStateInit, &server), 0);
            t->Release();
        }
        if (config != nullptr) {
            EXPECT_EQ(objects_test::WalkTo(config, kObjStateInit, &server), S_OK_);
            config->Release();
        }
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }

    // A transformation on the generic core in `state`.
    CTrafoBase* Trafo(uint32_t classId = kXyz, uint32_t oid = kParentOid, uint32_t state = kObjStatePreop) {
        CTrafoBase* t = objects_test::NewTrafo(classId, oid);
        trafos.push_back(t);
        EXPECT_GE(objects_test::WalkTo(t, state, &server), 0);
        return t;
    }
    // A new element in PREOP.
    IServedObject* Element(IComponentBase* (*create)(), uint32_t parent = kParentOid, uint32_t oid = kElementOid) {
        IComponentBase* made = create();
        EXPECT_NE(made, nullptr);
        IServedObject* e = nullptr;
        EXPECT_EQ(made->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&e)), S_OK_);
        e->SetObjectId(oid);
        e->SetParentId(parent);
        EXPECT_EQ(e->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        elements.push_back(e);
        return e;
    }
    template <class T>
    static HRESULT Write(IServedObject* e, uint32_t pid, T value) {
        return e->SetObjPara(pid, sizeof(T), &value, 0);
    }
    template <class T>
    static T Read(IServedObject* e, uint32_t pid) {
        T value{};
        uint32_t length = sizeof(T);
        EXPECT_EQ(e->GetObjPara(pid, &length, &value, 0), S_OK_);
        return value;
    }
    // Position and angles (degrees) of an element's pose.
    static void Place(IServedObject* e, const double p[3], const double angles[3]) {
        const uint32_t ids[6] = {kPidSolidX, kPidSolidY, kPidSolidZ, kPidSolidA, kPidSolidB, kPidSolidC};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Write(e, ids[i], p[i]), S_OK_);
            EXPECT_EQ(Write(e, ids[3 + i], angles[i]), S_OK_);
        }
    }
    HRESULT To(IServedObject* e, uint32_t state) { return objects_test::WalkTo(e, state, &server); }
    static ITrafoGeometry& GeometryOf(CTrafoBase* t) { return *t->Core()->GetGeometry(); }

    objects_test::IndexedServer server;
    KyPhysicalConfiguration* config = nullptr;
    std::vector<CTrafoBase*> trafos;
    std::vector<IServedObject*> elements;
};

}  // namespace solid_test
