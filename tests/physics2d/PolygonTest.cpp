// Polygons as numbers: containment in either winding, ear-clipped meshes of convex, concave and
// random star-shaped outlines checked by area and by centroids, refusals of bad outlines, and the
// collider's world-space mesh and point test.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"
#include "platform/physics2d/PolygonCollider2D.h"
#include "tests/support/EngineFixture.h"

using namespace Engine;
using namespace Engine::Physics2D;
using Poly = std::vector<glm::vec2>;

namespace {

// Checks point containment, triangulation and the collider built on them, using outlines whose
// answers are known beforehand. Outlines are turned round here, on a copy, so the same case can be
// run in both windings. Triangulations go through one shared check that compares signed areas and
// centroids with the source outline, so it does not depend on which triangles were chosen. Bad
// outlines are compared by their exact error text, and the collider test repeats the work under a
// moved, scaled and turned transform.
Poly Reversed(Poly p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// Twice the signed area, positive when a, b, c run counter-clockwise with y up: (0,0), (2,0),
// (2,2) gives 2 * 2 - 0 * 2 = 4 for an area of 2. Products are taken in double to keep rounding
// out of the sum.
double TriangleArea2(const glm::vec2& a, const glm::vec2& b, const glm::vec2& c) {
    return double(b.x - a.x) * double(c.y - a.y) - double(b.y - a.y) * double(c.x - a.x);
}

// A triangulation covers the polygon: every triangle has the polygon's winding, lies inside it,
// and the areas add up to the polygon's.
void ExpectCovers(const Poly& polygon, const PolygonTriangles& t, size_t expectedTriangles) {
    ASSERT_EQ(t.triangles.size() % 3, 0u);
    EXPECT_EQ(t.triangles.size() / 3, expectedTriangles);
    // Also a doubled area, so it can be compared with the sum of the triangles without halving
    // either.
    double area = SignedArea2(polygon), sum = 0;
    for (size_t i = 0; i < t.triangles.size(); i += 3) {
        ASSERT_LT(t.triangles[i + 2], t.vertices.size());
        const auto &a = t.vertices[t.triangles[i]], &b = t.vertices[t.triangles[i + 1]], &c = t.vertices[t.triangles[i + 2]];
        double a2 = TriangleArea2(a, b, c);
        // The product is positive just when both signs agree, which serves either winding and also
        // rejects a triangle of no area.
        EXPECT_GT(a2 * area, 0) << "triangle " << i / 3 << " has the other winding";
        sum += a2;
        EXPECT_TRUE(ContainsPoint(polygon, (a + b + c) / 3.0f)) << "triangle " << i / 3 << " lies outside";
    }
    // The tolerance grows with the area, plus a small fixed part for tiny outlines.
    EXPECT_NEAR(sum, area, std::abs(area) * 1e-6 + 1e-9);
}

const Poly kSquare{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
const Poly kL{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
const Poly kArrow{{0, 0}, {4, 2}, {0, 4}, {1, 2}};  // a concave dart
// Three teeth standing on a bar, at x from 0 to 1, 2 to 3 and 4 to 5, with gaps above y = 1.
const Poly kComb{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};

struct ContainCase {
    const Poly* polygon;
    glm::vec2 point;
    bool inside;
};
// Points on an edge or a corner count as inside. The less plain ones: (0.5, 2) lies left of the
// dart's inner corner at (1, 2), so it is outside, and (1.5, 2) is in a gap of the comb.
const ContainCase kContain[] = {
    {&kSquare, {1, 1}, true},    {&kSquare, {3, 1}, false},  {&kSquare, {2, 1}, true},  // on an edge
    {&kSquare, {0, 0}, true},    {&kL, {0.5f, 2.5f}, true},  {&kL, {2, 2}, false},      // in the notch
    {&kL, {2.5f, 0.5f}, true},   {&kArrow, {0.5f, 2}, false}, {&kArrow, {2, 2}, true},
    {&kComb, {1.5f, 2}, false},  {&kComb, {4.5f, 2}, true},
};

TEST(Polygon, ContainsPointInEitherWinding) {
    for (const auto& c : kContain) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(ContainsPoint(*c.polygon, c.point), c.inside);
        EXPECT_EQ(ContainsPoint(Reversed(*c.polygon), c.point), c.inside);
    }
    EXPECT_FALSE(ContainsPoint(Poly{{0, 0}, {1, 1}}, {0, 0}));  // not a polygon
}

TEST(Polygon, TriangulatesConvexAndConcaveOutlinesInEitherWinding) {
    struct Case {
        const char* name;
        Poly polygon;
        size_t triangles;
    };
    // A simple outline of n distinct points gives n - 2 triangles. A point in the middle of an
    // edge counts, so 5 points give 3. Neighbouring repeats do not, nor does a last point equal to
    // the first: the 7 listed in the last case are 4 distinct ones and give 2.
    const Case cases[] = {
        {"square", kSquare, 2},
        {"L", kL, 4},
        {"arrow", kArrow, 2},
        {"comb", kComb, 10},
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, 1},
        {"points on an edge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 3},
        {"repeated points", {{0, 0}, {0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}}, 2},
    };
    for (const auto& c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? " clockwise" : ""));
            Poly p = reversed ? Reversed(c.polygon) : c.polygon;
            auto t = Triangulate(p);
            ASSERT_TRUE(t) << t.Error();
            ExpectCovers(p, *t, c.triangles);
        }
    }
}

TEST(Polygon, TriangulatesRandomStarShapedOutlines) {
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<float> radius(0.2f, 3.0f);
    for (int round = 0; round < 200; ++round) {
        int n = 3 + int(rng() % 60);
        Poly p;
        for (int i = 0; i < n; ++i) {
            // Angles rise steadily through one full turn and the radius is at least 0.2, so the
            // edges cannot cross however ragged the outline is. Even 3 points are 120 degrees
            // apart, under a half turn.
            float a = 6.2831853f * float(i) / float(n);
            float r = radius(rng);
            p.push_back({r * std::cos(a), r * std::sin(a)});
        }
        // Odd rounds run clockwise.
        if (round % 2) p = Reversed(p);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " points");
        auto t = Triangulate(p);
        ASSERT_TRUE(t) << t.Error();
        ExpectCovers(p, *t, size_t(n - 2));
    }
}

TEST(Polygon, RefusesWhatIsNotASimplePolygon) {
    struct Case {
        const char* name;
        Poly polygon;
        const char* error;
    };
    // An edge is named by the indices of its two ends, and the closing one runs from the last
    // point to 0, hence 2-0. Touching counts as crossing: in the figure eight, edges 1-2 and 4-5
    // merely both end at (1, 1). The last case is 1025 copies of one point and still gets the size
    // error, so the size is checked before repeats are merged.
    const Case cases[] = {
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}},
         "polygon edges 0-1 and 2-3 cross: the polygon intersects itself"},
        {"figure eight touching", {{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}},
         "polygon edges 1-2 and 4-5 cross: the polygon intersects itself"},
        {"spike folding back", {{0, 0}, {2, 0}, {1, 0}, {1, 2}},
         "polygon edges 0-1 and 1-2 overlap: the polygon intersects itself"},
        {"two points", {{0, 0}, {1, 1}}, "a polygon needs 3 distinct points, this one has 2"},
        {"one point repeated", {{1, 1}, {1, 1}, {1, 1}}, "a polygon needs 3 distinct points, this one has 1"},
        {"a line", {{0, 0}, {1, 1}, {2, 2}}, "polygon edges 2-0 and 0-1 overlap: the polygon intersects itself"},
        {"a flat triangle", {{0, 0}, {2, 0}, {1, 0.0f}}, "polygon edges 2-0 and 0-1 overlap: the polygon intersects itself"},
        {"not a number", {{0, 0}, {1, std::nanf("")}, {0, 1}}, "polygon point 1 is not a finite number"},
        {"infinite", {{0, 0}, {INFINITY, 0}, {0, 1}}, "polygon point 1 is not a finite number"},
        {"too many", Poly(kMaxPolygonVertices + 1, glm::vec2(0)), "a polygon of 1025 points has more than 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Triangulate(c.polygon);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.Error(), c.error);
    }
}

class Collider : public KeloTest::EngineTest {};

TEST_F(Collider, WorldMeshAndPointTestFollowTheTransform) {
    auto& go = GameObject::Create("Shape");
    go.transform().SetPosition({10, 0, 0});
    go.transform().SetLocalScale({2, 2, 1});
    go.transform().SetLocalEulerAngles({0, 0, 90});
    auto& col = go.AddComponent<PolygonCollider2D>();
    ASSERT_TRUE(col.SetPoints(kL));
    col.SetOffset({-1, 0});
    // The offset is in local units, so it is added before the transform: (2.5, 0.5) becomes (1.5,
    // 0.5), scaled (3, 1), turned (-1, 3), moved (9, 3).
    auto world = [&](glm::vec2 l) { return go.transform().TransformPoint({l.x - 1, l.y, 0}); };  // L point + offset
    EXPECT_TRUE(col.OverlapPoint(world({2.5f, 0.5f})));   // the L's foot
    EXPECT_TRUE(col.OverlapPoint(world({0.5f, 2.5f})));   // its stem
    EXPECT_FALSE(col.OverlapPoint(world({2, 2})));        // the notch
    // The placed shape spans x from 4 to 10, so x = 2.5 misses it.
    EXPECT_FALSE(col.OverlapPoint({2.5f, 0.5f, 0}));      // the L's own numbers, but not where it stands
    auto mesh = col.CreateMesh();
    ASSERT_TRUE(mesh) << mesh.Error();
    ASSERT_EQ(mesh->vertices.size(), 6u);
    EXPECT_EQ(mesh->triangles.size(), 12u);
    // local (0,0) + offset (-1,0) -> scaled (-2,0) -> turned 90 degrees (0,-2) -> moved (10,-2)
    EXPECT_NEAR(glm::distance(mesh->vertices[0], glm::vec3(10, -2, 0)), 0, 1e-4f);

    // A self-crossing outline is accepted here and refused when the mesh is built, with the
    // object's name in front of the polygon error.
    ASSERT_TRUE(col.SetPoints({{0, 0}, {1, 1}, {1, 0}, {0, 1}}));
    auto bad = col.CreateMesh();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error(), "PolygonCollider2D on 'Shape': polygon edges 0-1 and 2-3 cross: the polygon intersects itself");
    // Too many points are refused right away, and the four set before stay in place.
    auto tooMany = col.SetPoints(Poly(2000, glm::vec2(1)));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.Error(), "PolygonCollider2D on 'Shape': 2000 points are more than 1024");
    EXPECT_EQ(col.points().size(), 4u);  // kept
}

}  // namespace
