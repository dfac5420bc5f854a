// The box tree's build against a literal replay of its rule kept here: the
// leaves in the given order, their keys, a stable insertion sort, then pairs
// merged from the end with the second of each pair erased, starting over at
// the end when the positions run out. Shape, boxes (bit for bit) and ids
// must agree for every leaf count, with equal keys and with NaN keys.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/2d/box_routines.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/composite_body_3d.h"
#include "geometry/box_tree.h"

namespace {
namespace box_tree_test_detail {

template <int N>
struct RefNode {
    double lo[N], hi[N];
    int entity;    // index of the leaf's entity, -1 for inner nodes
    uint32_t id;
    int kind;
    int left, right;
};

template <int N>
struct RefTree {
    std::vector<RefNode<N>> nodes;
    int root = -1;
};

template <int N>
struct LeafInput {
    double a[N], b[N];
    uint32_t id;
};

template <int N>
RefTree<N> ReferenceBuild(const std::vector<LeafInput<N>>& in) {
    RefTree<N> t;
    if (in.empty()) return t;
    for (size_t i = 0; i < in.size(); ++i) {
        RefNode<N> n{};
        for (int k = 0; k < N; ++k) {
            n.lo[k] = std::fmin(in[i].a[k], in[i].b[k]);
            n.hi[k] = std::fmax(in[i].a[k], in[i].b[k]);
        }
        n.entity = static_cast<int>(i);
        n.id = in[i].id;
        n.kind = 0;
        n.left = n.right = -1;
        t.nodes.push_back(n);
    }
    std::vector<double> key;
    for (const RefNode<N>& n : t.nodes) {
        double k = t.nodes[0].hi[0] - n.hi[0];
        for (int c = 1; c < N; ++c) k = k + (t.nodes[0].hi[c] - n.hi[c]);
        key.push_back(k);
    }
    std::vector<int> items;
    for (size_t i = 0; i < t.nodes.size(); ++i) items.push_back(static_cast<int>(i));
    for (size_t i = 1; i < items.size(); ++i) {
        const int v = items[i];
        size_t j = i;
        while (j > 0 && key[items[j - 1]] > key[v]) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = v;
    }
    int m = static_cast<int>(items.size());
    if (m > 1) {
        int j = m - 2;
        for (;;) {
            const RefNode<N>&a = t.nodes[items[j]], &b = t.nodes[items[j + 1]];
            RefNode<N> n{};
            for (int k = 0; k < N; ++k) {
                const double lo = std::fmin(a.lo[k], b.lo[k]), hi = std::fmax(a.hi[k], b.hi[k]);
                n.lo[k] = std::fmin(lo, hi);
                n.hi[k] = std::fmax(lo, hi);
            }
            n.entity = -1;
            n.id = 0;
            n.kind = 1;
            n.left = items[j];
            n.right = items[j + 1];
            t.nodes.push_back(n);
            items[j] = static_cast<int>(t.nodes.size() - 1);
            items.erase(items.begin() + j + 1);
            --m;
            if (m == 1) break;
            j -= 2;
            if (j < 0) j = m - 2;
        }
    }
    t.root = items[0];
    return t;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks both trees from their roots in step: kinds, ids, the leaves'
// entities and every box bit for bit.
template <int N, class Entity>
void ExpectSameTree(const BoxTree<N, Entity>& t, int32_t node, const RefTree<N>& r, int ref,
                    const std::vector<const Entity*>& entities, const std::string& path, int& failures) {
    if (failures > 3) return;
    const BoxTreeNode<N, Entity>& a = t.At(node);
    const RefNode<N>& b = r.nodes[ref];
    bool same = a.kind == b.kind && a.id == b.id;
    for (int k = 0; k < N; ++k) same = same && SameBits(a.box.lo[k], b.lo[k]) && SameBits(a.box.hi[k], b.hi[k]);
    if (b.kind == 0) same = same && a.entity == entities[b.entity];
    if (!same) {
        ++failures;
        ADD_FAILURE() << "node at " << path << ": kind " << a.kind << "/" << b.kind << ", id " << a.id << "/" << b.id;
        return;
    }
    if (b.kind == 1) {
        ExpectSameTree(t, a.left, r, b.left, entities, path + "L", failures);
        ExpectSameTree(t, a.right, r, b.right, entities, path + "R", failures);
    }
}

template <int N>
void CheckBuild(const std::vector<LeafInput<N>>& in, const std::string& what) {
    static const int pool[128] = {};
    std::vector<const int*> entities;
    BoxTree<N, int> t;
    // Twice into the same storage: a warm tree builds as a cold one.
    for (int pass = 0; pass < 2; ++pass) {
        t.Clear();
        entities.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            entities.push_back(&pool[i]);
            t.AddLeaf(in[i].a, in[i].b, &pool[i], in[i].id);
        }
        t.Build();
        const RefTree<N> r = ReferenceBuild(in);
        ASSERT_EQ(t.Empty(), r.root < 0) << what;
        if (r.root < 0) return;
        int failures = 0;
        ExpectSameTree(t, t.Root(), r, r.root, entities, what + " pass " + std::to_string(pass) + " ", failures);
    }
}

// Clear, every leaf in order and Build in t's storage: the rule's tree over
// the same leaves (false after a failure).
bool ExpectBuiltAsTheRule(BoxTree<3, int>& t, const std::vector<LeafInput<3>>& in,
                          const std::vector<const int*>& entities, const std::string& what) {
    t.Clear();
    for (size_t i = 0; i < in.size(); ++i) t.AddLeaf(in[i].a, in[i].b, entities[i], in[i].id);
    t.Build();
    const RefTree<3> r = ReferenceBuild(in);
    int failures = 0;
    ExpectSameTree(t, t.Root(), r, r.root, entities, what, failures);
    return failures == 0;
}

// The traversals as the rule states them, each box distance measured where
// it is needed, over reference trees whose leaves index entities.
struct RefBest {
    double distance;
    uint32_t idA, idB;
};

double RefBoxDistance(const RefNode<3>& a, const RefNode<3>& b) {
    return std::sqrt(Box3DSquaredDistance({a.lo[0], a.lo[1], a.lo[2], a.hi[0], a.hi[1], a.hi[2]},
                                          {b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]}));
}

void RefMinDistance(RefBest& best, const RefTree<3>& ta, int a, const RefTree<3>& tb, int b,
                    const std::vector<const CGeometry3D*>& ea, const std::vector<const CGeometry3D*>& eb) {
    if (RefBoxDistance(ta.nodes[a], tb.nodes[b]) > best.distance) return;
    for (;;) {
        if (std::fabs(best.distance) <= 1e-12) return;
        const RefNode<3>&na = ta.nodes[a], &nb = tb.nodes[b];
        if (na.kind == 1) {
            const double d1 = RefBoxDistance(ta.nodes[na.left], nb), d2 = RefBoxDistance(ta.nodes[na.right], nb);
            if (d2 > d1) {
                RefMinDistance(best, ta, na.left, tb, b, ea, eb);
                if (!(best.distance > d2)) return;
                a = na.right;
            } else {
                RefMinDistance(best, ta, na.right, tb, b, ea, eb);
                if (!(best.distance > d1)) return;
                a = na.left;
            }
        } else if (nb.kind == 1) {
            const double d1 = RefBoxDistance(na, tb.nodes[nb.left]), d2 = RefBoxDistance(na, tb.nodes[nb.right]);
            if (d2 > d1) {
                RefMinDistance(best, ta, a, tb, nb.left, ea, eb);
                if (!(best.distance > d2)) return;
                b = nb.right;
            } else {
                RefMinDistance(best, ta, a, tb, nb.right, ea, eb);
                if (!(best.distance > d1)) return;
                b = nb.left;
            }
        } else {
            const double d = ea[na.entity]->Distance(*eb[nb.entity]);
            if (best.distance > d) best = {d, na.id, nb.id};
            return;
        }
    }
}

void RefIntersects(bool& found, const RefTree<3>& ta, int a, const RefTree<3>& tb, int b,
                   const std::vector<const CGeometry3D*>& ea, const std::vector<const CGeometry3D*>& eb) {
    for (;;) {
        const RefNode<3>&na = ta.nodes[a], &nb = tb.nodes[b];
        if (found || !Box3DOverlap({na.lo[0], na.lo[1], na.lo[2], na.hi[0], na.hi[1], na.hi[2]},
                                   {nb.lo[0], nb.lo[1], nb.lo[2], nb.hi[0], nb.hi[1], nb.hi[2]}, 1e-12, 1e-12))
            return;
        if (na.kind == 1) {
            RefIntersects(found, ta, na.left, tb, b, ea, eb);
            a = na.right;
        } else if (nb.kind == 1) {
            RefIntersects(found, ta, a, tb, nb.left, ea, eb);
            b = nb.right;
        } else {
            found = ea[na.entity]->Intersects(*eb[nb.entity]);
            return;
        }
    }
}

enum class Keys { kRandom, kEqual, kNaN };

template <int N>
std::vector<LeafInput<N>> RandomLeaves(std::mt19937_64& rng, int n, Keys keys) {
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    const double q = std::numeric_limits<double>::quiet_NaN();
    std::vector<LeafInput<N>> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < N; ++k) {
            // Equal keys: a few grid values, so that many high corners and
            // many key sums coincide.
            v[i].a[k] = keys == Keys::kEqual ? double(rng() % 3) : u(rng);
            v[i].b[k] = keys == Keys::kEqual ? double(rng() % 3) - 1.0 : u(rng);
        }
        if (keys == Keys::kNaN && rng() % 4 == 0) {
            const int k = static_cast<int>(rng() % N);
            v[i].a[k] = v[i].b[k] = q;    // a NaN side: its key is NaN
        }
        if (keys == Keys::kNaN && rng() % 9 == 0) v[i].a[0] = v[i].b[0] = INFINITY;    // inf - inf
        v[i].id = static_cast<uint32_t>(3 * i + 1);
    }
    return v;
}

// The composite's Distance, DistanceResult and Intersects against p, each
// the rule's traversal of the rule's trees over the leaves in (entities ea).
void ExpectTheRulesAnswers(const CCompositeBody3D& c, const CPrimitive3D& p, const std::vector<LeafInput<3>>& in,
                           const std::vector<const CGeometry3D*>& ea, int round) {
    const Vec3 plo = p.GetBoundsMin(), phi = p.GetBoundsMax();
    const RefTree<3> ta = ReferenceBuild(in);
    const RefTree<3> tb = ReferenceBuild(std::vector<LeafInput<3>>{{{plo.x, plo.y, plo.z}, {phi.x, phi.y, phi.z}, 0}});
    const std::vector<const CGeometry3D*> eb{&p};

    RefBest best{DBL_MAX, 0, 0};
    RefMinDistance(best, ta, ta.root, tb, tb.root, ea, eb);
    const double got = c.Distance(p);
    EXPECT_TRUE(SameBits(got, best.distance)) << "round " << round << ": " << got << " against " << best.distance;
    // The result comes from the child the rule picks among equals.
    const RtSharedPtr<CSegment3D> r = c.DistanceResult(p), want = c.GetEntity(best.idA)->DistanceResult(p);
    ASSERT_TRUE(r && want) << "round " << round;
    Vec3 a0, a1, b0, b1;
    r->GetEndpoints(a0, a1);
    want->GetEndpoints(b0, b1);
    EXPECT_TRUE(std::memcmp(&a0, &b0, sizeof a0) == 0 && std::memcmp(&a1, &b1, sizeof a1) == 0)
        << "round " << round << ": the result is not child " << best.idA << "'s";
    bool found = false;
    RefIntersects(found, ta, ta.root, tb, tb.root, ea, eb);
    EXPECT_EQ(c.Intersects(p), found) << "round " << round;
}

double BoxDistanceOf(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) {
    return std::sqrt(Box3DSquaredDistance({x.lo[0], x.lo[1], x.lo[2], x.hi[0], x.hi[1], x.hi[2]},
                                          {y.lo[0], y.lo[1], y.lo[2], y.hi[0], y.hi[1], y.hi[2]}));
}

// Box distances one pair at a time, and with the two-pair form as well.
struct SingleBoxDistance {
    double operator()(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) const { return BoxDistanceOf(x, y); }
};
struct PairedBoxDistance : SingleBoxDistance {
    using SingleBoxDistance::operator();
    BoxTreeDistances operator()(const BoxTreeBox<3>& x1, const BoxTreeBox<3>& y1, const BoxTreeBox<3>& x2,
                                const BoxTreeBox<3>& y2) const {
        return {BoxDistanceOf(x1, y1), BoxDistanceOf(x2, y2)};
    }
};

bool OverlapOf(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) {
    return Box3DOverlap({x.lo[0], x.lo[1], x.lo[2], x.hi[0], x.hi[1], x.hi[2]},
                        {y.lo[0], y.lo[1], y.lo[2], y.hi[0], y.hi[1], y.hi[2]}, 1e-12, 1e-12);
}
struct SingleOverlap {
    bool operator()(const BoxTreeBox<3>& x, const BoxTreeBox<3>& y) const { return OverlapOf(x, y); }
};
struct PairedOverlap : SingleOverlap {
    using SingleOverlap::operator();
    int operator()(const BoxTreeBox<3>& x1, const BoxTreeBox<3>& y1, const BoxTreeBox<3>& x2, const BoxTreeBox<3>& y2) const {
        return int(OverlapOf(x1, y1)) | int(OverlapOf(x2, y2)) << 1;
    }
};

// Two trees over random leaves (entities pool[0..39] and pool[64..93]): a
// lone partner leaf every third round, equal keys and NaN keys in turn.
void BuildRandomTreePair(std::mt19937_64& rng, int round, const int* pool, BoxTree<3, int>& ta, BoxTree<3, int>& tb) {
    const Keys keys = round % 5 == 4 ? Keys::kNaN : round % 5 == 3 ? Keys::kEqual : Keys::kRandom;
    const int na = 1 + int(rng() % 40), nb = 1 + int(rng() % (round % 3 == 0 ? 1 : 30));
    const std::vector<LeafInput<3>> ina = RandomLeaves<3>(rng, na, keys), inb = RandomLeaves<3>(rng, nb, keys);
    for (int i = 0; i < na; ++i) ta.AddLeaf(ina[i].a, ina[i].b, &pool[i], ina[i].id);
    for (int i = 0; i < nb; ++i) tb.AddLeaf(inb[i].a, inb[i].b, &pool[64 + i], inb[i].id);
    ta.Build();
    tb.Build();
}

// A box, a cylinder or a sphere by i: the composite tests' mix of children.
inline RtSharedPtr<CPrimitive3D> MixedChild(int i) {
    if (i % 3 == 0) return MakeSharedBox3D(0.6, 0.4, 0.8);
    if (i % 3 == 1) return MakeSharedCylinder3D(0.3, 0.7);
    return MakeSharedSphere3D(0.4);
}

}  // namespace box_tree_test_detail
}  // namespace

TEST(BoxTreeBuild, MatchesTheLiteralRuleForEveryLeafCount) {
    namespace d = box_tree_test_detail;
    std::mt19937_64 rng(1481);
    for (int n = 0; n <= 70; ++n) {
        for (d::Keys keys : {d::Keys::kRandom, d::Keys::kEqual, d::Keys::kNaN}) {
            for (int round = 0; round < 4; ++round) {
                const std::string what = "n " + std::to_string(n) + " keys " + std::to_string(int(keys));
                d::CheckBuild<3>(d::RandomLeaves<3>(rng, n, keys), what + " 3D");
                d::CheckBuild<2>(d::RandomLeaves<2>(rng, n, keys), what + " 2D");
            }
        }
    }
    // A NaN first leaf makes every key NaN.
    std::vector<d::LeafInput<3>> allNaN = d::RandomLeaves<3>(rng, 37, d::Keys::kRandom);
    allNaN[0].a[1] = allNaN[0].b[1] = std::numeric_limits<double>::quiet_NaN();
    d::CheckBuild<3>(allNaN, "first leaf NaN");
    // Keys already sorted, and sorted backwards.
    std::vector<d::LeafInput<3>> rising = d::RandomLeaves<3>(rng, 64, d::Keys::kRandom);
    for (size_t i = 0; i < rising.size(); ++i) rising[i].a[0] = rising[i].b[0] = -double(i);
    d::CheckBuild<3>(rising, "rising keys");
    for (size_t i = 0; i < rising.size(); ++i) rising[i].a[0] = rising[i].b[0] = double(i);
    d::CheckBuild<3>(rising, "falling keys");
}

TEST(BoxTreeBuild, CompositeTreesAreTheRuleOverTheChildrensBounds) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1482);
    for (int n : {1, 2, 3, 5, 16, 64, 70}) {
        const RtSharedPtr<CCompositeBody3D> c3 = CreateSharedCompositeBody3D();
        std::vector<RtSharedPtr<CPrimitive3D>> keep;
        std::vector<d::LeafInput<3>> in3;
        std::vector<const CGeometry3D*> e3;
        for (int i = 0; i < n; ++i) {
            RtSharedPtr<CPrimitive3D> e;
            switch (i % 4) {
                case 0: e = MakeSharedBox3D(0.5, 0.2, 0.9); break;
                case 1: e = MakeSharedCylinder3D(0.3, 0.8); break;
                case 2: e = MakeSharedSphere3D(0.4); break;
                default: e = MakeSharedRectangle3D(0.7, 0.3); break;
            }
            e->SetLocalPose(RandomFrame(rng, 4.0));
            const uint32_t id = c3->AddEntity(RtSharedPtr<CGeometry3D>(e, static_cast<CGeometry3D*>(e.Get())));
            const Vec3 lo = e->GetBoundsMin(), hi = e->GetBoundsMax();
            in3.push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, id});
            e3.push_back(e.Get());
            keep.push_back(e);
        }
        BoxTree3D t3;
        BuildChildBoxTree3D(c3->Children(), t3);
        int failures = 0;
        const d::RefTree<3> r3 = d::ReferenceBuild(in3);
        d::ExpectSameTree(t3, t3.Root(), r3, r3.root, e3,
                          "3D n " + std::to_string(n) + " ", failures);

        CCompositeBody2D::ChildMap* c2 = CCompositeBody2D::ChildMap::CreateMap();
        std::vector<d::LeafInput<2>> in2;
        std::vector<const CEntity2D*> e2;
        std::uniform_real_distribution<double> u(-4.0, 4.0);
        for (int i = 0; i < n; ++i) {
            const RtSharedPtr<CEntity2D> r = MakeSharedRectangle2D(0.9, 0.4);
            const double a = u(rng);
            static_cast<CRectangle2D&>(*r).SetLocalPose(Pose2D{std::sin(a), std::cos(a), u(rng), u(rng)});
            const uint32_t id = static_cast<uint32_t>(2 * i + 1);
            c2->Insert(id, r);
            const Vec2 lo = r->GetBoxMin(), hi = r->GetBoxMax();
            in2.push_back({{lo.x, lo.y}, {hi.x, hi.y}, id});
            e2.push_back(r.Get());
        }
        BoxTree2D t2;
        BuildChildBoxTree2D(*c2, t2);
        const d::RefTree<2> r2 = d::ReferenceBuild(in2);
        d::ExpectSameTree(t2, t2.Root(), r2, r2.root, e2,
                          "2D n " + std::to_string(n) + " ", failures);
        CCompositeBody2D::ChildMap::DestroyMap(c2);
    }
}

TEST(BoxTreeBuild, CompositeAnswersAreTheRulesTraversalOfTheRulesTree) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1483);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 120; ++round) {
        const int n = 3 + int(rng() % 60);
        const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
        std::vector<RtSharedPtr<CPrimitive3D>> keep;
        std::vector<d::LeafInput<3>> in;
        std::vector<const CGeometry3D*> ea;
        // Half the rounds: equal spheres on the axes about the partner, so
        // that several children are equally near and the tie rules decide.
        const bool ties = round % 2 == 0;
        for (int i = 0; i < n; ++i) {
            RtSharedPtr<CPrimitive3D> e;
            Frame3x4 f = RandomFrame(rng, 5.0);
            if (ties) {
                e = MakeSharedSphere3D(0.5);
                const double r = 2.0 + double(i / 6);
                const Vec3 axes[6] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
                f = {kIdentityRotation, axes[i % 6]};
            } else {
                e = d::MixedChild(i);
            }
            e->SetLocalPose(f);
            const uint32_t id = c->AddEntity(RtSharedPtr<CGeometry3D>(e, static_cast<CGeometry3D*>(e.Get())));
            const Vec3 lo = e->GetBoundsMin(), hi = e->GetBoundsMax();
            in.push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, id});
            ea.push_back(e.Get());
            keep.push_back(e);
        }
        RtSharedPtr<CPrimitive3D> p;
        if (ties) {
            p = MakeSharedSphere3D(0.25);
        } else {
            p = MakeSharedBox3D(0.8, 0.6, 0.7);
            p->SetLocalPose(RandomFrame(rng, 6.0));
        }
        d::ExpectTheRulesAnswers(*c, *p, in, ea, round);
    }
}

// A tree rebuilt in the same storage takes the stored one only when every
// leaf comes again unchanged: each change below, on the first, a middle or
// the last leaf, must give the rule's tree of the new leaves.
TEST(BoxTreeBuild, AWarmTreeFollowsEveryChangeOfItsLeaves) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1484);
    enum Change { kNone, kNudge, kZeroSign, kNaNPayload, kEntity, kId, kFewer, kMore };
    const char* names[] = {"none", "nudge", "zero sign", "NaN payload", "entity", "id", "fewer", "more"};
    for (int n : {1, 2, 3, 17, 64}) {
        for (int change = kNone; change <= kMore; ++change) {
            for (int at : {0, n / 2, n - 1}) {
                std::vector<d::LeafInput<3>> in = d::RandomLeaves<3>(rng, n, d::Keys::kRandom);
                in[static_cast<size_t>(at)].a[1] = 0.0;
                in[static_cast<size_t>(at)].b[1] = 0.0;
                std::vector<const int*> entities;
                for (int i = 0; i < n; ++i) entities.push_back(&pool[i]);
                BoxTree<3, int> t;
                auto build = [&] {
                    t.Clear();
                    for (size_t i = 0; i < in.size(); ++i) t.AddLeaf(in[i].a, in[i].b, entities[i], in[i].id);
                    t.Build();
                };
                build();
                d::LeafInput<3>& leaf = in[static_cast<size_t>(at)];
                switch (change) {
                    case kNudge: leaf.a[2] = std::nextafter(leaf.a[2], INFINITY); break;
                    case kZeroSign: leaf.a[1] = leaf.b[1] = -0.0; break;
                    case kNaNPayload: {
                        // Two NaNs of different payloads: the stored tree
                        // holds the first one's bits.
                        uint64_t bits = 0x7ff8000000000001ull + static_cast<uint64_t>(change);
                        std::memcpy(&leaf.a[0], &bits, sizeof bits);
                        build();
                        bits += 1;
                        std::memcpy(&leaf.a[0], &bits, sizeof bits);
                        break;
                    }
                    case kEntity: entities[static_cast<size_t>(at)] = &pool[100]; break;
                    case kId: leaf.id += 1000; break;
                    case kFewer:
                        in.pop_back();
                        entities.pop_back();
                        break;
                    case kMore:
                        in.push_back(d::RandomLeaves<3>(rng, 1, d::Keys::kRandom)[0]);
                        entities.push_back(&pool[101]);
                        break;
                    default: break;
                }
                build();
                const d::RefTree<3> r = d::ReferenceBuild(in);
                const std::string what =
                    std::string("n ") + std::to_string(n) + " " + names[change] + " at " + std::to_string(at) + " ";
                ASSERT_EQ(t.Empty(), r.root < 0) << what;
                if (r.root < 0) continue;
                int failures = 0;
                d::ExpectSameTree(t, t.Root(), r, r.root, entities, what, failures);
            }
        }
    }
}

// One composite asked again and again while its children move, come and go:
// every answer is the rule's over the children as they are at that query.
TEST(BoxTreeBuild, ACompositeAskedAgainFollowsItsChildren) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1485);
    const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
    std::vector<RtSharedPtr<CPrimitive3D>> children;
    std::vector<uint32_t> ids;
    auto add = [&] {
        RtSharedPtr<CPrimitive3D> e = children.size() % 2 ? RtSharedPtr<CPrimitive3D>(MakeSharedBox3D(0.6, 0.4, 0.8))
                                                           : RtSharedPtr<CPrimitive3D>(MakeSharedSphere3D(0.4));
        e->SetLocalPose(RandomFrame(rng, 4.0));
        ids.push_back(c->AddEntity(RtSharedPtr<CGeometry3D>(e, static_cast<CGeometry3D*>(e.Get()))));
        children.push_back(e);
    };
    for (int i = 0; i < 20; ++i) add();
    const RtSharedPtr<CPrimitive3D> p = MakeSharedBox3D(0.8, 0.6, 0.7);
    for (int round = 0; round < 200; ++round) {
        const size_t k = static_cast<size_t>(rng() % children.size());
        switch (round % 5) {
            case 0: break;    // the same children again
            case 1:
            case 2: children[k]->SetLocalPose(RandomFrame(rng, 4.0)); break;
            case 3:
                if (children.size() > 3) {
                    ASSERT_TRUE(c->RemoveChild(ids[k]));
                    children.erase(children.begin() + static_cast<long>(k));
                    ids.erase(ids.begin() + static_cast<long>(k));
                }
                break;
            default: add(); break;
        }
        if (round % 7 == 0) p->SetLocalPose(RandomFrame(rng, 5.0));
        std::vector<d::LeafInput<3>> in;
        std::vector<const CGeometry3D*> ea;
        for (size_t i = 0; i < children.size(); ++i) {
            const Vec3 lo = children[i]->GetBoundsMin(), hi = children[i]->GetBoundsMax();
            in.push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, ids[i]});
            ea.push_back(children[i].Get());
        }
        d::ExpectTheRulesAnswers(*c, *p, in, ea, round);
    }
}

// One tree storage rebuilt over and over with as many leaves: after fresh
// leaves (any last order), after a few leaves moved (a nearly kept order),
// with equal keys and with NaN keys, each build is the rule's.
TEST(BoxTreeBuild, RebuiltInTheSameStorageFromAnyLastOrder) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1486);
    std::uniform_real_distribution<double> step(-0.3, 0.3);
    for (int n : {2, 3, 17, 64}) {
        BoxTree<3, int> t;
        std::vector<const int*> entities;
        for (int i = 0; i < n; ++i) entities.push_back(&pool[i]);
        std::vector<d::LeafInput<3>> in = d::RandomLeaves<3>(rng, n, d::Keys::kRandom);
        for (int round = 0; round < 60; ++round) {
            const int what = round % 6;
            if (what == 0) in = d::RandomLeaves<3>(rng, n, d::Keys::kRandom);
            if (what == 1) in = d::RandomLeaves<3>(rng, n, d::Keys::kEqual);
            if (what == 2) in = d::RandomLeaves<3>(rng, n, d::Keys::kNaN);
            if (what >= 3) {
                // A few leaves step a little (from NaN leaves too).
                for (int m = 0; m < 1 + what - 3; ++m) {
                    d::LeafInput<3>& leaf = in[rng() % static_cast<uint64_t>(n)];
                    const int k = static_cast<int>(rng() % 3);
                    const double s = step(rng);
                    leaf.a[k] = std::isnan(leaf.a[k]) ? s : leaf.a[k] + s;
                    leaf.b[k] = std::isnan(leaf.b[k]) ? s : leaf.b[k] + s;
                }
            }
            d::ExpectBuiltAsTheRule(t, in, entities,
                                    "n " + std::to_string(n) + " round " + std::to_string(round) + " ");
        }
    }
}

namespace {
namespace box_tree_test_detail {

// Coordinates the leaf boxes must keep bit for bit: zeros of both signs,
// a subnormal, the extremes, infinities and NaNs of several payloads and
// signs (one signalling).
double SpecialCoordinate(std::mt19937_64& rng) {
    static const uint64_t kNaNs[] = {0x7ff8000000000000ull, 0xfff8000000000000ull, 0x7ff8000000000123ull,
                                     0x7ff0000000000001ull};
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    switch (rng() % 12) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return 4.9e-324;
        case 3: return DBL_MAX;
        case 4: return -DBL_MAX;
        case 5: return INFINITY;
        case 6: return -INFINITY;
        case 7: {
            double q;
            std::memcpy(&q, &kNaNs[rng() % 4], sizeof q);
            return q;
        }
        default: return u(rng);
    }
}

template <int N>
std::vector<LeafInput<N>> SpecialLeaves(std::mt19937_64& rng, int n) {
    std::vector<LeafInput<N>> v = RandomLeaves<N>(rng, n, Keys::kRandom);
    for (LeafInput<N>& leaf : v) {
        for (int k = 0; k < N; ++k) {
            if (rng() % 3 == 0) leaf.a[k] = SpecialCoordinate(rng);
            if (rng() % 3 == 0) leaf.b[k] = SpecialCoordinate(rng);
            if (rng() % 8 == 0) leaf.b[k] = leaf.a[k];
        }
    }
    return v;
}

template <int N>
struct Corner {
    double c[N];
};

// The leaf box of two corners: per axis the library's fmin and fmax of
// them (a NaN side gives the other, a zero's sign the library's choice),
// called through a pointer so that the compiler cannot put its own
// expansion in their place.
double (*volatile gLibraryMin)(double, double) = std::fmin;
double (*volatile gLibraryMax)(double, double) = std::fmax;
template <int N>
void LibraryLeafBox(const LeafInput<N>& in, double* lo, double* hi) {
    for (int k = 0; k < N; ++k) {
        lo[k] = gLibraryMin(in.a[k], in.b[k]);
        hi[k] = gLibraryMax(in.a[k], in.b[k]);
    }
}

// Walks two trees from the given nodes in step: kinds, ids, entities and
// every box bit for bit.
template <int N>
void ExpectSameTrees(const BoxTree<N, int>& t, int32_t a, const BoxTree<N, int>& u, int32_t b, const std::string& path,
                     int& failures) {
    if (failures > 3) return;
    const BoxTreeNode<N, int>&x = t.At(a), &y = u.At(b);
    bool same = x.kind == y.kind && x.id == y.id && x.entity == y.entity;
    for (int k = 0; k < N; ++k) same = same && SameBits(x.box.lo[k], y.box.lo[k]) && SameBits(x.box.hi[k], y.box.hi[k]);
    if (!same) {
        ++failures;
        ADD_FAILURE() << "node at " << path;
        return;
    }
    if (x.kind == 1) {
        ExpectSameTrees(t, x.left, u, y.left, path + "L", failures);
        ExpectSameTrees(t, x.right, u, y.right, path + "R", failures);
    }
}

// Leaves of special corners, built afresh and then again in the same
// storage, by AddLeaf or rebuilt in place, over and over while one corner
// at a time changes (often to a special value, a zero's sign or a NaN's
// payload): each leaf box has the bits of the library's fmin and fmax of
// its corners, and each warm tree is the one a cold storage builds.
template <int N>
void CheckSpecialLeaves(std::mt19937_64& rng) {
    static const int pool[128] = {};
    for (int n : {1, 2, 3, 5, 17, 64}) {
        std::vector<LeafInput<N>> in = SpecialLeaves<N>(rng, n);
        BoxTree<N, int> t;
        auto addAll = [&](BoxTree<N, int>& tree) {
            tree.Clear();
            for (size_t i = 0; i < in.size(); ++i) tree.AddLeaf(in[i].a, in[i].b, &pool[i], in[i].id);
            tree.Build();
        };
        for (int round = 0; round < 40; ++round) {
            if (round % 4 != 0) {    // round 0 mod 4: the same leaves again
                LeafInput<N>& leaf = in[rng() % static_cast<uint64_t>(n)];
                double& x = rng() % 2 ? leaf.a[rng() % N] : leaf.b[rng() % N];
                x = rng() % 2 ? SpecialCoordinate(rng) : -x;
            }
            if (round % 3 == 0) {
                addAll(t);
            } else {
                t.template RebuildLeaves<Corner<N>>([&](const int& e, Corner<N>& a, Corner<N>& b) {
                    const LeafInput<N>& leaf = in[static_cast<size_t>(&e - pool)];
                    for (int k = 0; k < N; ++k) {
                        a.c[k] = leaf.a[k];
                        b.c[k] = leaf.b[k];
                    }
                });
            }
            const std::string what =
                std::to_string(N) + "D n " + std::to_string(n) + " round " + std::to_string(round) + " ";
            for (int i = 0; i < n; ++i) {
                double lo[N], hi[N];
                LibraryLeafBox(in[static_cast<size_t>(i)], lo, hi);
                for (int k = 0; k < N; ++k) {
                    ASSERT_TRUE(SameBits(t.At(i).box.lo[k], lo[k]) && SameBits(t.At(i).box.hi[k], hi[k]))
                        << what << "leaf " << i << " axis " << k;
                }
            }
            BoxTree<N, int> cold;
            addAll(cold);
            int failures = 0;
            ExpectSameTrees(t, t.Root(), cold, cold.Root(), what, failures);
            if (failures) return;
        }
    }
}

}  // namespace box_tree_test_detail
}  // namespace

TEST(BoxTreeBuild, LeavesOfSpecialCornersKeepTheirBitsAddedOrRebuiltInPlace) {
    std::mt19937_64 rng(1487);
    box_tree_test_detail::CheckSpecialLeaves<3>(rng);
    box_tree_test_detail::CheckSpecialLeaves<2>(rng);
}

// One storage rebuilt while a few leaves at a time move, now and then the
// first one or more than a few, by steps that keep or change the key order
// (on a grid too, where keys tie): every tree is the rule's.
TEST(BoxTreeBuild, FewMovedLeavesKeepOrChangeTheirPlacesInTheStoredTree) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1488);
    for (int n : {2, 3, 4, 17, 64, 65}) {
        for (d::Keys keys : {d::Keys::kRandom, d::Keys::kEqual}) {
            std::vector<d::LeafInput<3>> in = d::RandomLeaves<3>(rng, n, keys);
            std::vector<const int*> entities;
            for (int i = 0; i < n; ++i) entities.push_back(&pool[i]);
            BoxTree<3, int> t;
            for (int round = 0; round < 150; ++round) {
                const int moving = round % 10 == 9 ? 12 : 1 + static_cast<int>(rng() % 3);
                for (int m = 0; m < moving && round > 0; ++m) {
                    const size_t i = round % 13 == 5 ? 0 : 1 + rng() % static_cast<uint64_t>(n - 1);
                    const int k = static_cast<int>(rng() % 3);
                    const double size = rng() % 2 ? 0.05 : 2.0, sign = rng() % 2 ? 1.0 : -1.0;
                    const double s = keys == d::Keys::kEqual ? double(rng() % 3) - 1.0 : size * sign;
                    in[i].a[k] += s;
                    in[i].b[k] += s;
                }
                const std::string what = "n " + std::to_string(n) + " round " + std::to_string(round) + " ";
                if (!d::ExpectBuiltAsTheRule(t, in, entities, what)) return;
            }
        }
    }
}

// The distance traversal against its recursive first form over pairs of
// built trees: the same leaf pairs measured in the same order, the same best
// against every leaf pair measured: the least distance bit for bit (any
// pair in contact where one is), ids of a pair at it, no pair measured
// twice; with the two-pair box distances or without, and with a pending
// stack of little room (the nearer pair then visited by a call of its
// own), the same best and visits. Leaf distances are the boxes' own plus a
// per-leaf offset, some equal (ties) and some zero (the early end).
TEST(BoxTreeBuild, TheDistanceTraversalFindsTheLeastPair) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1487);
    int contacts = 0;
    for (int round = 0; round < 300; ++round) {
        BoxTree<3, int> ta, tb;
        d::BuildRandomTreePair(rng, round, pool, ta, tb);
        std::vector<double> offset(128);
        for (double& o : offset) o = rng() % 6 == 0 ? 0.0 : 0.25 * double(rng() % 4);
        std::vector<int> visits;
        const auto measure = [&](int i, int j) {
            return d::BoxDistanceOf(ta.At(i).box, tb.At(j - 64).box) + offset[size_t(i)] + offset[size_t(j)];
        };
        auto distance = [&](const int& x, const int& y) {
            const int i = int(&x - pool), j = int(&y - pool);
            visits.push_back(i * 128 + j);
            return measure(i, j);
        };
        // The truth: every leaf pair of finite boxes measured. (A box with
        // a NaN or an infinite side is the traversal's to reach or not: its
        // distance from the others decides nothing.)
        const auto finite = [](const BoxTreeBox<3>& b) {
            return std::isfinite(b.lo[0] + b.lo[1] + b.lo[2] + b.hi[0] + b.hi[1] + b.hi[2]);
        };
        const auto leavesOf = [](const BoxTree<3, int>& t) {
            std::vector<int> out, stack{t.Root()};
            while (!stack.empty()) {
                const BoxTreeNode<3, int>& n = t.At(stack.back());
                stack.pop_back();
                if (n.kind == 1) {
                    stack.push_back(n.left), stack.push_back(n.right);
                } else {
                    out.push_back(int(n.entity - pool));
                }
            }
            return out;
        };
        double least = DBL_MAX;
        for (const int i : leavesOf(ta))
            for (const int j : leavesOf(tb))
                if (finite(ta.At(i).box) && finite(tb.At(j - 64).box)) least = std::fmin(least, measure(i, j));
        d::SingleBoxDistance single;
        d::PairedBoxDistance paired;
        BoxTreeBest first{DBL_MAX, 0, 0};
        std::vector<int> firstVisits;
        auto expectTruth = [&](const BoxTreeBest& got, const char* how) {
            SCOPED_TRACE(testing::Message() << how << " round " << round);
            // A contact (within 1e-12) ends the search: any pair in contact;
            // else the least pair's distance, bit for bit.
            // The ids name a pair measured at that distance, each pair once.
            bool named = false, odd = false;
            for (const int k : visits) {
                const int i = k / 128, j = k % 128;
                if (ta.At(i).id == got.idA && tb.At(j - 64).id == got.idB && d::SameBits(measure(i, j), got.distance)) {
                    named = true;
                    odd = !finite(ta.At(i).box) || !finite(tb.At(j - 64).box);
                }
            }
            EXPECT_TRUE(named) << "(" << got.idA << ", " << got.idB << ")";
            if (least <= 1e-12) {
                EXPECT_LE(std::fabs(got.distance), 1e-12) << got.distance;
            } else if (!(odd && got.distance < least)) {
                EXPECT_TRUE(d::SameBits(got.distance, least)) << got.distance << " against " << least;
            }
            std::vector<int> sorted = visits;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a pair measured twice";
            // The traversal's forms: the same best and the same visits.
            if (&got == &first) return;
            EXPECT_TRUE(d::SameBits(got.distance, first.distance) && got.idA == first.idA && got.idB == first.idB);
            EXPECT_EQ(visits, firstVisits);
        };
        visits.clear();
        BoxTreeMinDistance(ta, ta.Root(), tb, tb.Root(), first, single, distance);
        firstVisits = visits;
        expectTruth(first, "one pair at a time");
        contacts += least <= 1e-12;
        BoxTreeBest got{DBL_MAX, 0, 0};
        visits.clear();
        BoxTreeMinDistance(ta, ta.Root(), tb, tb.Root(), got, paired, distance);
        expectTruth(got, "two pairs at once");
        for (int room : {1, 3}) {
            got = {DBL_MAX, 0, 0};
            visits.clear();
            const double d0 = single(ta.At(ta.Root()).box, tb.At(tb.Root()).box);
            if (room == 1)
                box_tree_detail::MinDistanceFrom<3, int, d::PairedBoxDistance, decltype(distance), 1>(
                    ta, ta.Root(), tb, tb.Root(), d0, got, paired, distance);
            else
                box_tree_detail::MinDistanceFrom<3, int, d::PairedBoxDistance, decltype(distance), 3>(
                    ta, ta.Root(), tb, tb.Root(), d0, got, paired, distance);
            expectTruth(got, room == 1 ? "room 1" : "room 3");
        }
    }
    EXPECT_GT(contacts, 0);
}

// A leaf measure that takes the best so far (a third argument) is asked
// with the very best the traversal holds, and a leaf that cannot beat it may
// answer anything not below it (the bound, a larger number, +inf, NaN):
// the best and the visits stay those of the plain measure.
TEST(BoxTreeBuild, ALeafThatCannotBeatTheBestMayAnswerAnythingNotBelowIt) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1494);
    for (int round = 0; round < 300; ++round) {
        BoxTree<3, int> ta, tb;
        d::BuildRandomTreePair(rng, round, pool, ta, tb);
        // Leaf distances from a table: their boxes' distances plus an
        // offset, some pairs tied.
        std::vector<double> offset(128);
        for (double& o : offset) o = rng() % 5 == 0 ? 0.0 : 0.25 * double(rng() % 4);
        std::vector<int> visits;
        auto value = [&](const int& x, const int& y) {
            const int i = int(&x - pool), j = int(&y - pool);
            visits.push_back(i * 128 + j);
            return d::BoxDistanceOf(ta.At(i).box, tb.At(j - 64).box) + offset[size_t(i)] + offset[size_t(j)];
        };
        d::PairedBoxDistance paired;
        BoxTreeBest want{DBL_MAX, 0, 0};
        BoxTreeMinDistance(ta, ta.Root(), tb, tb.Root(), want, paired, value);
        const std::vector<int> wantVisits = visits;
        visits.clear();
        // The best as the traversal's rule keeps it, beside the traversal.
        double shadow = DBL_MAX;
        int beatsWrong = 0;
        auto bounded = [&](const int& x, const int& y, double beat) {
            beatsWrong += !d::SameBits(beat, shadow);
            const double v = value(x, y);
            if (shadow > v) {
                shadow = v;
                return v;
            }
            switch (rng() % 5) {
                case 0: return beat;
                case 1: return beat + 1.0;
                case 2: return double(INFINITY);
                case 3: return std::numeric_limits<double>::quiet_NaN();
                default: return v;
            }
        };
        BoxTreeBest got{DBL_MAX, 0, 0};
        BoxTreeMinDistance(ta, ta.Root(), tb, tb.Root(), got, paired, bounded);
        EXPECT_TRUE(d::SameBits(got.distance, want.distance) && got.idA == want.idA && got.idB == want.idB)
            << "round " << round << ": " << got.distance << " (" << got.idA << ", " << got.idB << ") against "
            << want.distance << " (" << want.idA << ", " << want.idB << ")";
        EXPECT_EQ(visits, wantVisits) << "round " << round;
        EXPECT_EQ(beatsWrong, 0) << "round " << round;
    }
}

// The composite's traversals, whose leaves are measured only as far as
// they can beat the best, against the rule's traversal with each leaf's
// whole Distance: children of every kind the bounds serve or pass on (a
// composite among them), rotated, touching on a grid, far apart, some posed
// by NaN; partners a box, a cylinder, a sphere or another composite. The
// same best (bits and ids) from the composite's own trees, and the same
// answers from the composite.
TEST(BoxTreeBuild, CompositeAnswersWithBoundedLeavesAreThoseOfTheWholeDistance) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1495);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto grid = [&](int n) { return 0.5 * double(rng() % unsigned(n)); };
    // A child of kind k (mod 8) in the scene's manner, moved by `shift`.
    enum Scene { kRotated, kGrid, kFar, kNaNPoses, kScenes };
    auto child = [&](int k, Scene scene, const Vec3& shift) -> RtSharedPtr<CGeometry3D> {
        Frame3x4 f = RandomFrame(rng, scene == kFar ? 12.0 : 3.0);
        if (scene == kGrid) f = {kIdentityRotation, {grid(8), grid(8), grid(4)}};
        f.t = f.t + shift;
        RtSharedPtr<CPrimitive3D> primitive;
        if (scene == kNaNPoses && rng() % 4 == 0) (rng() % 2 ? f.t.z : f.R(1, 1)) = nan;
        switch (k % 8) {
            case 0: primitive = MakeSharedBox3D(0.5, 0.5, 0.5); break;
            case 1: primitive = MakeSharedCylinder3D(0.25, 0.5); break;
            case 2: primitive = MakeSharedBox3D(0.3 + 0.4 * std::fabs(u(rng)), 0.2, 0.6); break;
            case 3: primitive = MakeSharedCylinder3D(0.1 + 0.3 * std::fabs(u(rng)), 0.8); break;
            case 4: primitive = MakeSharedSphere3D(0.25); break;
            case 5: primitive = MakeSharedDisc3D(0.3); break;
            case 6: primitive = MakeSharedRectangle3D(0.5, 0.3); break;
            default: {
                // A composite of two boxes and a cylinder.
                const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
                for (int i = 0; i < 3; ++i) {
                    RtSharedPtr<CPrimitive3D> x = MakeSharedCylinder3D(0.2, 0.4);
                    if (i < 2) x = MakeSharedBox3D(0.3, 0.4, 0.2);
                    Frame3x4 g = RandomFrame(rng, 0.4);
                    g.t = g.t + f.t;
                    x->SetLocalPose(g);
                    c->AddEntity(RtSharedPtr<CGeometry3D>(x, static_cast<CGeometry3D*>(x.Get())));
                }
                return RtSharedPtr<CGeometry3D>(c, static_cast<CGeometry3D*>(c.Get()));
            }
        }
        primitive->SetLocalPose(f);
        return RtSharedPtr<CGeometry3D>(primitive, static_cast<CGeometry3D*>(primitive.Get()));
    };
    for (int round = 0; round < 160; ++round) {
        const Scene scene = Scene(round % kScenes);
        RtSharedPtr<CCompositeBody3D> c[2] = {CreateSharedCompositeBody3D(), CreateSharedCompositeBody3D()};
        std::vector<RtSharedPtr<CGeometry3D>> keep;
        std::vector<d::LeafInput<3>> in[2];
        std::vector<const CGeometry3D*> e[2];
        const int kinds = round % 3 == 0 ? 4 : 8;    // boxes and cylinders alone, or every kind
        for (int side = 0; side < 2; ++side) {
            const int n = 3 + int(rng() % 40);
            // The second composite beside the first, a grid step or more apart.
            const Vec3 shift{side == 0 ? 0.0 : scene == kGrid ? 4.5 : 3.0, 0.0, 0.0};
            for (int i = 0; i < n; ++i) {
                const RtSharedPtr<CGeometry3D> x = child(int(rng() % unsigned(kinds)), scene, shift);
                const uint32_t id = c[side]->AddEntity(x);
                const Vec3 lo = x->GetBoundsMin(), hi = x->GetBoundsMax();
                in[side].push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, id});
                e[side].push_back(x.Get());
                keep.push_back(x);
            }
        }
        const std::string what = "round " + std::to_string(round);
        // The composite's own trees, traversed with the bounded leaves and
        // with Distance.
        BoxTree3D own, other;
        BuildChildBoxTree3D(c[0]->Children(), own);
        BuildChildBoxTree3D(c[1]->Children(), other);
        const auto whole = [](const CGeometry3D& x, const CGeometry3D& y) { return x.Distance(y); };
        const auto expectSameBest = [&](const BoxTree3D& tb, const std::string& how) {
            BoxTreeBest got{DBL_MAX, 0, 0}, want{DBL_MAX, 0, 0};
            BoxTreeMinDistance3D(own, own.Root(), tb, tb.Root(), got);
            BoxTreeMinDistance(own, own.Root(), tb, tb.Root(), want, d::PairedBoxDistance{}, whole);
            EXPECT_TRUE(d::SameBits(got.distance, want.distance) && got.idA == want.idA && got.idB == want.idB)
                << what << " " << how << ": " << got.distance << " (" << got.idA << ", " << got.idB << ") against "
                << want.distance << " (" << want.idA << ", " << want.idB << ")";
        };
        expectSameBest(other, "composite partner");
        // The composite's answers against the rule's traversal of the rule's
        // trees with Distance.
        const auto expectTheRules = [&](const CGeometry3D& partner, const std::vector<d::LeafInput<3>>& inB,
                                        const std::vector<const CGeometry3D*>& eb, const std::string& how) {
            const d::RefTree<3> ta = d::ReferenceBuild(in[0]), tb = d::ReferenceBuild(inB);
            d::RefBest best{DBL_MAX, 0, 0};
            d::RefMinDistance(best, ta, ta.root, tb, tb.root, e[0], eb);
            const double got = c[0]->Distance(partner);
            EXPECT_TRUE(d::SameBits(got, best.distance))
                << what << " " << how << ": " << got << " against " << best.distance;
            const RtSharedPtr<CSegment3D> r = c[0]->DistanceResult(partner);
            const RtSharedPtr<CGeometry3D> a = best.idA ? c[0]->GetEntity(best.idA) : RtSharedPtr<CGeometry3D>();
            RtSharedPtr<CSegment3D> want;
            if (a) {
                // Against the other composite, from the pair's child there.
                const RtSharedPtr<CGeometry3D> b =
                    &partner == c[1].Get() ? c[1]->GetEntity(best.idB) : RtSharedPtr<CGeometry3D>();
                want = b ? a->DistanceResult(*b) : a->DistanceResult(partner);
            }
            ASSERT_EQ(bool(r), bool(want)) << what << " " << how;
            if (!r) return;
            Vec3 a0, a1, b0, b1;
            r->GetEndpoints(a0, a1);
            want->GetEndpoints(b0, b1);
            EXPECT_TRUE(std::memcmp(&a0, &b0, sizeof a0) == 0 && std::memcmp(&a1, &b1, sizeof a1) == 0)
                << what << " " << how << ": the result is not child " << best.idA << "'s";
        };
        expectTheRules(*c[1], in[1], e[1], "composite partner");
        // Two composites of one or two children go pairwise, in id order.
        {
            RtSharedPtr<CCompositeBody3D> s[2] = {CreateSharedCompositeBody3D(), CreateSharedCompositeBody3D()};
            for (int side = 0; side < 2; ++side) {
                const Vec3 shift{side == 0 ? 0.0 : 1.5, 0.0, 0.0};
                for (int i = 0, n = 1 + int(rng() % 2); i < n; ++i) {
                    keep.push_back(child(int(rng() % unsigned(kinds)), scene, shift));
                    s[side]->AddEntity(keep.back());
                }
            }
            d::RefBest best{DBL_MAX, 0, 0};
            for (uint32_t ia = 1; ia <= s[0]->ChildCount(); ++ia)
                for (uint32_t ib = 1; ib <= s[1]->ChildCount(); ++ib) {
                    const double v = s[0]->GetEntity(ia)->Distance(*s[1]->GetEntity(ib));
                    if (best.distance > v) best = {v, ia, ib};
                }
            // No pair measured (every one NaN) is no value.
            const double got = s[0]->Distance(*s[1]), measured = best.idA ? best.distance : kNoValueMarker;
            EXPECT_TRUE(d::SameBits(got, measured)) << what << " pairwise: " << got << " against " << measured;
            const RtSharedPtr<CSegment3D> r = s[0]->DistanceResult(*s[1]);
            RtSharedPtr<CSegment3D> want;
            if (best.idA) want = s[0]->GetEntity(best.idA)->DistanceResult(*s[1]->GetEntity(best.idB));
            ASSERT_EQ(bool(r), bool(want)) << what << " pairwise";
            if (r) {
                Vec3 a0, a1, b0, b1;
                r->GetEndpoints(a0, a1);
                want->GetEndpoints(b0, b1);
                EXPECT_TRUE(std::memcmp(&a0, &b0, sizeof a0) == 0 && std::memcmp(&a1, &b1, sizeof a1) == 0)
                    << what << " pairwise: the result is not the pair (" << best.idA << ", " << best.idB << ")";
            }
        }
        for (int k = 0; k < 3; ++k) {
            RtSharedPtr<CPrimitive3D> p = k == 0 ? RtSharedPtr<CPrimitive3D>(MakeSharedBox3D(0.8, 0.6, 0.7))
                                                 : k == 1 ? RtSharedPtr<CPrimitive3D>(MakeSharedCylinder3D(0.3, 1.0))
                                                          : RtSharedPtr<CPrimitive3D>(MakeSharedSphere3D(0.4));
            Frame3x4 f = RandomFrame(rng, scene == kFar ? 14.0 : 5.0);
            if (scene == kGrid) f = {kIdentityRotation, {0.5 * double(rng() % 10) - 1.0, 1.75, grid(4)}};
            p->SetLocalPose(f);
            BoxTree3D partner;
            MakeLeafBoxTree3D(*p, partner);
            expectSameBest(partner, "partner kind " + std::to_string(k));
            const Vec3 lo = p->GetBoundsMin(), hi = p->GetBoundsMax();
            const std::vector<d::LeafInput<3>> leaf{{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, 0}};
            expectTheRules(*p, leaf, {p.Get()}, "partner kind " + std::to_string(k));
        }
    }
}

// Two composites: the rule's traversal of both rule's trees, splitting the
// first tree's nodes first and then the second's.
TEST(BoxTreeBuild, CompositePairsAreTheRulesTraversalOfBothTrees) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1488);
    for (int round = 0; round < 60; ++round) {
        RtSharedPtr<CCompositeBody3D> c[2] = {CreateSharedCompositeBody3D(), CreateSharedCompositeBody3D()};
        std::vector<RtSharedPtr<CPrimitive3D>> keep;
        std::vector<d::LeafInput<3>> in[2];
        std::vector<const CGeometry3D*> e[2];
        const bool ties = round % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const int n = 3 + int(rng() % 30);
            for (int i = 0; i < n; ++i) {
                RtSharedPtr<CPrimitive3D> x;
                Frame3x4 f = RandomFrame(rng, 4.0);
                if (ties) {
                    // Equal spheres on a grid, the two composites a whole number of steps apart.
                    x = MakeSharedSphere3D(0.4);
                    f = {kIdentityRotation, {double(i % 4), double(i / 4 % 4), 6.0 * side + double(i / 16)}};
                } else {
                    x = d::MixedChild(i);
                }
                if (!ties && side == 1) f.t.x += 3.0;
                x->SetLocalPose(f);
                const uint32_t id = c[side]->AddEntity(RtSharedPtr<CGeometry3D>(x, static_cast<CGeometry3D*>(x.Get())));
                const Vec3 lo = x->GetBoundsMin(), hi = x->GetBoundsMax();
                in[side].push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, id});
                e[side].push_back(x.Get());
                keep.push_back(x);
            }
        }
        const d::RefTree<3> ta = d::ReferenceBuild(in[0]), tb = d::ReferenceBuild(in[1]);
        d::RefBest best{DBL_MAX, 0, 0};
        d::RefMinDistance(best, ta, ta.root, tb, tb.root, e[0], e[1]);
        const double got = c[0]->Distance(*c[1]);
        EXPECT_TRUE(d::SameBits(got, best.distance)) << "round " << round << ": " << got << " against " << best.distance;
        const RtSharedPtr<CSegment3D> r = c[0]->DistanceResult(*c[1]),
                                      want = c[0]->GetEntity(best.idA)->DistanceResult(*c[1]->GetEntity(best.idB));
        ASSERT_TRUE(r && want) << "round " << round;
        Vec3 a0, a1, b0, b1;
        r->GetEndpoints(a0, a1);
        want->GetEndpoints(b0, b1);
        EXPECT_TRUE(std::memcmp(&a0, &b0, sizeof a0) == 0 && std::memcmp(&a1, &b1, sizeof a1) == 0)
            << "round " << round << ": the result is not the pair (" << best.idA << ", " << best.idB << ")";
        bool found = false;
        d::RefIntersects(found, ta, ta.root, tb, tb.root, e[0], e[1]);
        EXPECT_EQ(c[0]->Intersects(*c[1]), found) << "round " << round;
    }
}

// The overlap traversal with the two-pair form against the one-pair loop
// (the overlap without a two-pair form):
// the same leaf pairs asked in the same order and the same answer. Leaves
// meet by a table, mostly not, so that long descents happen.
TEST(BoxTreeBuild, TheOverlapTraversalVisitsAsTheLoopDid) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1490);
    int met = 0;
    for (int round = 0; round < 300; ++round) {
        BoxTree<3, int> ta, tb;
        d::BuildRandomTreePair(rng, round, pool, ta, tb);
        std::vector<char> meet(128 * 128);
        for (char& m : meet) m = rng() % 40 == 0;
        std::vector<int> visits;
        auto meets = [&](const int& x, const int& y) {
            const int k = int(&x - pool) * 128 + int(&y - pool);
            visits.push_back(k);
            return meet[size_t(k)] != 0;
        };
        d::SingleOverlap single;
        d::PairedOverlap paired;
        bool want = false, got = false;
        BoxTreeIntersects(ta, ta.Root(), tb, tb.Root(), want, single, meets);
        const std::vector<int> wantVisits = visits;
        visits.clear();
        BoxTreeIntersects(ta, ta.Root(), tb, tb.Root(), got, paired, meets);
        EXPECT_EQ(got, want) << "round " << round;
        EXPECT_EQ(visits, wantVisits) << "round " << round;
        met += want;
    }
    EXPECT_GT(met, 20);    // both answers are exercised
    EXPECT_LT(met, 280);
}

// The placed rebuild: each place learns whether only placed rebuilds wrote
// it since its last AddLeaf, and a place answered false keeps its box bit
// for bit (the tree then the rule's over the boxes kept and given).
TEST(BoxTreeBuild, APlacedRebuildKeepsTheBoxesItsCallbackVouchesFor) {
    namespace d = box_tree_test_detail;
    static const int pool[128] = {};
    std::mt19937_64 rng(1491);
    for (int n : {1, 2, 3, 17, 64}) {
        std::vector<d::LeafInput<3>> in = d::RandomLeaves<3>(rng, n, d::Keys::kRandom);
        std::vector<const int*> entities;
        for (int i = 0; i < n; ++i) entities.push_back(&pool[i]);
        BoxTree<3, int> t;
        auto addAll = [&] {
            t.Clear();
            for (size_t i = 0; i < in.size(); ++i) t.AddLeaf(in[i].a, in[i].b, entities[i], in[i].id);
            t.Build();
        };
        // What each place holds now, as the rule sees it.
        std::vector<d::LeafInput<3>> held = in;
        std::vector<int> seen(static_cast<size_t>(n));
        auto placed = [&](bool keepSome) {
            t.Clear();
            t.RebuildLeaves<d::Corner<3>>([&](int i, bool again, const int& e, d::Corner<3>& a, d::Corner<3>& b) {
                EXPECT_EQ(&e, entities[static_cast<size_t>(i)]);
                seen[static_cast<size_t>(i)] = again;
                if (keepSome && again && i % 3 == 1) return false;
                const d::LeafInput<3>& leaf = in[static_cast<size_t>(i)];
                for (int k = 0; k < 3; ++k) {
                    a.c[k] = leaf.a[k];
                    b.c[k] = leaf.b[k];
                }
                held[static_cast<size_t>(i)] = leaf;
                return true;
            });
        };
        auto unplaced = [&] {
            t.Clear();
            t.RebuildLeaves<d::Corner<3>>([&](const int& e, d::Corner<3>& a, d::Corner<3>& b) {
                const d::LeafInput<3>& leaf = in[static_cast<size_t>(&e - pool)];
                for (int k = 0; k < 3; ++k) {
                    a.c[k] = leaf.a[k];
                    b.c[k] = leaf.b[k];
                }
            });
            held = in;
        };
        auto move = [&] {
            for (d::LeafInput<3>& leaf : in) {
                leaf.a[rng() % 3] += 0.25;
                leaf.b[rng() % 3] += 0.25;
            }
        };
        auto expectSeen = [&](bool want, const std::string& what) {
            for (int i = 0; i < n; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], want) << what << " place " << i;
        };
        auto expectRule = [&](const std::string& what) {
            const d::RefTree<3> r = d::ReferenceBuild(held);
            int failures = 0;
            d::ExpectSameTree(t, t.Root(), r, r.root, entities, "n " + std::to_string(n) + " " + what + " ", failures);
        };
        addAll();
        held = in;
        placed(true);
        expectSeen(false, "after AddLeaf");
        expectRule("first placed");
        move();
        placed(true);
        expectSeen(true, "after a placed rebuild");
        expectRule("kept places");
        move();
        placed(false);
        expectRule("none kept");
        unplaced();
        move();
        placed(true);
        expectSeen(false, "after an unplaced rebuild");
        expectRule("after unplaced");
        // Places written by AddLeaf again (here all of them, more leaves
        // than before among them) are not vouched for.
        in.push_back(d::RandomLeaves<3>(rng, 1, d::Keys::kRandom)[0]);
        entities.push_back(&pool[n]);
        seen.push_back(0);
        addAll();
        held = in;
        placed(true);
        expectSeen(false, "after AddLeaf again");
        expectRule("after AddLeaf again");
    }
}

namespace {
namespace box_tree_test_detail {

// Walks two spatial trees from the given nodes in step: kinds, ids,
// entities and every box bit for bit.
void ExpectSameTrees3D(const BoxTree3D& t, int32_t a, const BoxTree3D& u, int32_t b, const std::string& path,
                       int& failures) {
    if (failures > 3) return;
    const BoxTreeNode<3, CGeometry3D>&x = t.At(a), &y = u.At(b);
    bool same = x.kind == y.kind && x.id == y.id && x.entity == y.entity;
    for (int k = 0; k < 3; ++k) same = same && SameBits(x.box.lo[k], y.box.lo[k]) && SameBits(x.box.hi[k], y.box.hi[k]);
    if (!same) {
        ++failures;
        ADD_FAILURE() << "node at " << path;
        return;
    }
    if (x.kind == 1) {
        ExpectSameTrees3D(t, x.left, u, y.left, path + "L", failures);
        ExpectSameTrees3D(t, x.right, u, y.right, path + "R", failures);
    }
}

double WithBits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// One change of one child's fields: what it writes into the child (r, a
// running count, alternates the values); false where it does not apply.
struct ChangeContext {
    RtSharedPtr<CPoseNode> frame;    // the parent while a child hangs below one
    int r = 0;
};
using ChildHandle = RtSharedPtr<CPrimitive3D>;
struct FieldChange {
    const char* name;
    bool (*apply)(const ChildHandle& child, ChangeContext& x);
    bool movesBounds;    // meant to change some root child's bounds
    bool anew = false;   // the tree then built anew in the same storage
};

double* PoseEntry(CPrimitive3D& c, int k) { return k < 9 ? &c.localPose.R.m[k] : &(&c.localPose.t.x)[k - 9]; }

// The size fields each root kind's bounds read, by index; null past them.
double* SizeField(CPrimitive3D& c, int k) {
    switch (c.typeId) {
        case geometry_type::kSphere3D: return k == 0 ? &c.halfExtentX : k == 1 ? &c.halfExtentY : k == 2 ? &c.halfExtentZ : nullptr;
        case geometry_type::kBox3D: {
            CBox3D& b = static_cast<CBox3D&>(c);
            return k == 0 ? &b.sizeX : k == 1 ? &b.sizeY : k == 2 ? &b.sizeZ : nullptr;
        }
        case geometry_type::kCylinder3D: {
            CCylinder3D& y = static_cast<CCylinder3D&>(c);
            return k == 0 ? &y.radius : k == 1 ? &y.height : nullptr;
        }
        default: return nullptr;
    }
}

template <int K>
bool PoseStep(const ChildHandle& c, ChangeContext& x) {
    *PoseEntry(*c, K) += x.r % 2 ? 0.03 : -0.02;
    return true;
}
template <int K>
bool PoseUlp(const ChildHandle& c, ChangeContext& x) {
    double& v = *PoseEntry(*c, K);
    v = std::nextafter(v, x.r % 2 ? INFINITY : -INFINITY);
    return true;
}
template <int K>
bool PoseZeroSign(const ChildHandle& c, ChangeContext& x) {
    *PoseEntry(*c, K) = x.r % 2 ? -0.0 : 0.0;
    return true;
}
// Quiet NaNs of payloads that differ from one application to the next.
template <int K>
bool PoseNaNPayload(const ChildHandle& c, ChangeContext& x) {
    *PoseEntry(*c, K) = WithBits(0x7ff8000000000100ull + static_cast<uint64_t>(x.r));
    return true;
}
template <int K>
bool PoseNumberAgain(const ChildHandle& c, ChangeContext& x) {
    *PoseEntry(*c, K) = K == 0 || K == 4 || K == 8 ? 1.0 : 0.1 * (x.r % 3);
    return true;
}
template <int K>
bool SizeStep(const ChildHandle& c, ChangeContext& x) {
    double* v = SizeField(*c, K);
    if (v) *v += x.r % 2 ? 0.05 : -0.04;
    return v != nullptr;
}
template <int K>
bool SizeNaNPayload(const ChildHandle& c, ChangeContext& x) {
    double* v = SizeField(*c, K);
    if (v) *v = WithBits(0x7ff8000000000200ull + static_cast<uint64_t>(x.r));
    return v != nullptr;
}
template <int K>
bool SizeZeroSign(const ChildHandle& c, ChangeContext& x) {
    double* v = SizeField(*c, K);
    if (v) *v = x.r % 2 ? -0.0 : 0.0;
    return v != nullptr;
}
template <int K>
bool SizeNumberAgain(const ChildHandle& c, ChangeContext& x) {
    double* v = SizeField(*c, K);
    if (v) *v = 0.3 + 0.01 * (x.r % 5);
    return v != nullptr;
}
bool NewDimensions(const ChildHandle& c, ChangeContext& x) {
    const double a = 0.3 + 0.1 * (x.r % 3), b = 0.4, z = 0.5 + 0.1 * (x.r % 2);
    return c->SetDimensions(&a, &b, &z);
}
// Read by no bounds (a sphere's are its half extents).
bool SphereRadiusAlone(const ChildHandle& c, ChangeContext& x) {
    if (c->typeId != geometry_type::kSphere3D) return false;
    static_cast<CSphere3D&>(*c).radius = 0.2 + 0.1 * (x.r % 3);
    return true;
}
bool NewLocalPose(const ChildHandle& c, ChangeContext& x) {
    std::mt19937_64 rng(static_cast<uint64_t>(x.r));
    c->SetLocalPose(geo3dtest::RandomFrame(rng, 4.0));
    return true;
}
bool NoChange(const ChildHandle&, ChangeContext&) { return true; }
template <int K, int Tenths>
bool PoseTo(const ChildHandle& c, ChangeContext&) {
    *PoseEntry(*c, K) = 0.1 * Tenths;
    return true;
}
bool BelowAFrame(const ChildHandle& c, ChangeContext& x) {
    if (!c->parentLink.Expired()) return false;
    std::mt19937_64 rng(static_cast<uint64_t>(x.r) + 99);
    x.frame = NewFrameNode();
    x.frame->SetLocalPose(geo3dtest::RandomFrame(rng, 2.0));
    return CPoseNode::AttachChild(x.frame, RtSharedPtr<CPoseNode>(c, static_cast<CPoseNode*>(c.Get())));
}
bool BackToARoot(const ChildHandle& c, ChangeContext&) {
    if (c->parentLink.Expired()) return false;
    c->UnlinkFromParent();
    return true;
}
bool ParentExpires(const ChildHandle& c, ChangeContext& x) {
    if (c->parentLink.Expired() || !x.frame) return false;
    x.frame = RtSharedPtr<CPoseNode>();
    return c->parentLink.Expired();
}

#define KV_POSE_CASES(K)                                                                                            \
    {"pose " #K " step", PoseStep<K>, true}, {"pose " #K " one ulp", PoseUlp<K>, false},                            \
        {"pose " #K " zero sign", PoseZeroSign<K>, false}, {"pose " #K " zero sign again", PoseZeroSign<K>, false}, \
        {"pose " #K " NaN", PoseNaNPayload<K>, true}, {"pose " #K " NaN payload", PoseNaNPayload<K>, K >= 6},         \
        {"pose " #K " number again", PoseNumberAgain<K>, true}
#define KV_SIZE_CASES(K)                                                                                            \
    {"size " #K " step", SizeStep<K>, true}, {"size " #K " zero sign", SizeZeroSign<K>, false},                     \
        {"size " #K " zero sign again", SizeZeroSign<K>, false}, {"size " #K " NaN", SizeNaNPayload<K>, true},      \
        {"size " #K " NaN payload", SizeNaNPayload<K>, true}, {"size " #K " number again", SizeNumberAgain<K>, true}

// In this order on one child at a time: the link cases follow each other.
const FieldChange kFieldChanges[] = {
    {"nothing", NoChange, false},
    KV_POSE_CASES(0), KV_POSE_CASES(1), KV_POSE_CASES(2), KV_POSE_CASES(3), KV_POSE_CASES(4), KV_POSE_CASES(5),
    KV_POSE_CASES(6), KV_POSE_CASES(7), KV_POSE_CASES(8), KV_POSE_CASES(9), KV_POSE_CASES(10), KV_POSE_CASES(11),
    {"new local pose", NewLocalPose, true},
    KV_SIZE_CASES(0), KV_SIZE_CASES(1), KV_SIZE_CASES(2),
    {"new dimensions", NewDimensions, true},
    {"sphere radius alone", SphereRadiusAlone, false},
    {"below a frame", BelowAFrame, true},
    {"moved below the frame", PoseStep<10>, true},
    {"back to a root", BackToARoot, true},
    {"below a frame again", BelowAFrame, true},
    {"its parent expires", ParentExpires, true},
    {"moved after the parent expired", PoseStep<9>, true},
    {"new local pose again", NewLocalPose, true},
    // A value kept, another one built anew over, the first again: what was
    // kept before the new build must not vouch for the box after it.
    {"pose 9 to 1.5", PoseTo<9, 15>, true},
    {"pose 9 to 2.5, built anew", PoseTo<9, 25>, true, true},
    {"pose 9 back to 1.5", PoseTo<9, 15>, true},
};

#undef KV_POSE_CASES
#undef KV_SIZE_CASES

struct LeafBox {
    double lo[3], hi[3];
};

// The leaf box of a child by its own GetBoundsMin and GetBoundsMax, ordered
// as the tree orders corners.
LeafBox LeafBoxOf(const CGeometry3D& e) {
    const Vec3 a = e.GetBoundsMin(), b = e.GetBoundsMax();
    const LeafInput<3> in{{a.x, a.y, a.z}, {b.x, b.y, b.z}, 0};
    LeafBox box;
    LibraryLeafBox(in, box.lo, box.hi);
    return box;
}

bool SameBox(const BoxTreeBox<3>& x, const LeafBox& y) {
    bool same = true;
    for (int k = 0; k < 3; ++k) same = same && SameBits(x.lo[k], y.lo[k]) && SameBits(x.hi[k], y.hi[k]);
    return same;
}

bool SameBoxes(const LeafBox& x, const LeafBox& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace box_tree_test_detail
}  // namespace

// A composite's tree rebuilt in its own storage, where root spheres, boxes
// and cylinders keep their boxes while their inputs come again: after every
// change of one field of one child (pose entries, sizes, zeros' signs, NaN
// payloads, a frame above it and gone again), the tree is the one a fresh
// storage builds, each leaf the box of its child's own bounds, and the
// composite answers as a copy of it with trees of its own.
TEST(BoxTreeBuild, KeptRootInputsNeverHideAChangedField) {
    namespace d = box_tree_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(1492);
    const RtSharedPtr<CCompositeBody3D> c = CreateSharedCompositeBody3D();
    std::vector<d::ChildHandle> children;
    for (int i = 0; i < 15; ++i) {
        d::ChildHandle e;
        switch (i % 5) {
            case 0: e = MakeSharedSphere3D(0.4); break;
            case 1: e = MakeSharedBox3D(0.5, 0.2, 0.9); break;
            case 2: e = MakeSharedCylinder3D(0.3, 0.8); break;
            case 3: e = MakeSharedRectangle3D(0.7, 0.3); break;
            default: e = MakeSharedDisc3D(0.4); break;
        }
        e->SetLocalPose(RandomFrame(rng, 4.0));
        c->AddEntity(RtSharedPtr<CGeometry3D>(e, static_cast<CGeometry3D*>(e.Get())));
        children.push_back(e);
    }
    // One box below a frame all along: its bounds take the parent's path.
    const RtSharedPtr<CPoseNode> link = NewFrameNode();
    link->SetLocalPose(RandomFrame(rng, 2.0));
    CPoseNode::AttachChild(link, RtSharedPtr<CPoseNode>(children[6], static_cast<CPoseNode*>(children[6].Get())));
    const RtSharedPtr<CBox3D> partner = MakeSharedBox3D(0.8, 0.6, 0.7);
    partner->SetLocalPose(RandomFrame(rng, 2.0));

    BoxTree3D warm;
    BuildChildBoxTree3D(c->Children(), warm);
    d::ChangeContext x;
    std::vector<int> moved(std::size(d::kFieldChanges));
    for (int round = 0; round < 2; ++round) {
        for (size_t j = 0; j < children.size(); ++j) {
            const d::ChildHandle& child = children[j];
            for (size_t k = 0; k < std::size(d::kFieldChanges); ++k) {
                const d::FieldChange& change = d::kFieldChanges[k];
                const d::LeafBox before = d::LeafBoxOf(*child);
                ++x.r;
                if (!change.apply(child, x)) continue;
                const d::LeafBox now = d::LeafBoxOf(*child);
                if (!d::SameBoxes(before, now)) ++moved[k];
                const std::string what = "round " + std::to_string(round) + " child " + std::to_string(j) + " " +
                                         change.name + ": ";
                // Twice: the change itself, then its inputs kept.
                for (int again = 0; again < (change.anew ? 1 : 2); ++again) {
                    if (change.anew) {
                        BuildChildBoxTree3D(c->Children(), warm);
                    } else {
                        warm.Clear();
                        RebuildChildBoxTree3D(warm);
                    }
                    BoxTree3D cold;
                    BuildChildBoxTree3D(c->Children(), cold);
                    ASSERT_EQ(warm.At(static_cast<int32_t>(j)).entity, child.Get()) << what;
                    for (size_t i = 0; i < children.size(); ++i)
                        ASSERT_TRUE(d::SameBox(warm.At(static_cast<int32_t>(i)).box, d::LeafBoxOf(*children[i])))
                            << what << "leaf " << i << (again ? " kept" : "");
                    int failures = 0;
                    d::ExpectSameTrees3D(warm, warm.Root(), cold, cold.Root(), what, failures);
                    ASSERT_EQ(failures, 0) << what;
                }
                // The composite's own tree (rebuilt at every query) against a
                // copy's, built afresh.
                const CCompositeBody3D copy(*c);
                const double got = c->Distance(*partner), want = copy.Distance(*partner);
                EXPECT_TRUE(d::SameBits(got, want)) << what << got << " against " << want;
                EXPECT_EQ(c->Intersects(*partner), copy.Intersects(*partner)) << what;
                const RtSharedPtr<CSegment3D> r = c->DistanceResult(*partner), s = copy.DistanceResult(*partner);
                ASSERT_EQ(bool(r), bool(s)) << what;
                if (r) {
                    Vec3 a0, a1, b0, b1;
                    r->GetEndpoints(a0, a1);
                    s->GetEndpoints(b0, b1);
                    EXPECT_TRUE(std::memcmp(&a0, &b0, sizeof a0) == 0 && std::memcmp(&a1, &b1, sizeof a1) == 0) << what;
                }
            }
        }
    }
    // Room grown between two rebuilds (the records may start elsewhere in
    // it), a child moved meanwhile: the tree is still the fresh one.
    warm.Reserve(300);
    children[2]->localPose.t.y += 0.25;
    for (int again = 0; again < 2; ++again) {
        warm.Clear();
        RebuildChildBoxTree3D(warm);
        BoxTree3D cold;
        BuildChildBoxTree3D(c->Children(), cold);
        int failures = 0;
        d::ExpectSameTrees3D(warm, warm.Root(), cold, cold.Root(), "room grown ", failures);
        EXPECT_EQ(failures, 0);
    }
    // Each change meant to move bounds moved some child's.
    for (size_t k = 0; k < std::size(d::kFieldChanges); ++k) {
        if (d::kFieldChanges[k].movesBounds) {
            EXPECT_GT(moved[k], 0) << d::kFieldChanges[k].name;
        }
    }
}
