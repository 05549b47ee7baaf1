/*
 * Works on polygons in the plane: area, point containment, a check for simplicity, and
 * triangulation by cutting off ears. Nearly everything rests on the sign of Cross, computed in
 * doubles from float input and compared with exactly zero, without a tolerance. Triangulate runs
 * ValidateSimplePolygon first, and its clipping loop relies on what that check guarantees. Both
 * reduce the outline with Distinct, so they see the same points in the same order.
 */
#include "platform/physics2d/Polygon2D.h"

#include <cmath>
#include <string>

namespace Engine::Physics2D {

namespace {

// Twice the signed area of triangle abc: positive when c lies left of the line from a to b,
// negative when right, zero when all three are in line. For (0,0), (2,0), (0,1) it gives 2.
double Cross(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Only a bounding-box test, so it means "on the segment" just when the caller has already found p
// in line with a and b.
bool OnSegment(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Whether segments ab and cd share any point (crossing, touching or overlapping).
bool SegmentsMeet(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c, const glm::dvec2& d) {
    double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
    // Strictly opposite signs on both lines mean a proper crossing. A zero means an end point lies
    // on the other segment's line, which the checks below settle by range.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && OnSegment(c, d, a)) return true;
    if (d2 == 0 && OnSegment(c, d, b)) return true;
    if (d3 == 0 && OnSegment(a, b, c)) return true;
    if (d4 == 0 && OnSegment(a, b, d)) return true;
    return false;
}

// Drops a point equal to the one before it, and closing points equal to the first. Equal points
// further apart stay, and validation then refuses them as touching edges. `from` receives the
// original index of each point kept: A, A, B, A becomes A, B with indices 0, 2.
std::vector<glm::dvec2> Distinct(std::span<const glm::vec2> polygon, std::vector<uint32_t>* from = nullptr) {
    std::vector<glm::dvec2> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        glm::dvec2 p(polygon[i]);
        if (!out.empty() && out.back() == p) continue;
        out.push_back(p);
        if (from) from->push_back(uint32_t(i));
    }
    while (out.size() > 1 && out.front() == out.back()) {
        out.pop_back();
        if (from) from->pop_back();
    }
    return out;
}

// Names an edge by its two end points, wrapping at the end: edge 3 of 4 reads "3-0".
std::string Edge(size_t i, size_t n) { return std::to_string(i) + "-" + std::to_string((i + 1) % n); }

bool InTriangle(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c, const glm::dvec2& p) {
    // anticlockwise abc; the boundary counts, so a reflex point touching an ear blocks it
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

}  // namespace

// The shoelace sum over all edges, the closing one included. An anticlockwise unit square gives 2,
// and an empty polygon gives 0 because the loop never reaches the modulo.
double SignedArea2(std::span<const glm::vec2> polygon) {
    double s = 0;
    for (size_t i = 0, n = polygon.size(); i < n; ++i) {
        glm::dvec2 a(polygon[i]), b(polygon[(i + 1) % n]);
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

bool ContainsPoint(std::span<const glm::vec2> polygon, const glm::vec2& point) {
    const size_t n = polygon.size();
    if (n < 3 || n > kMaxPolygonVertices) return false;
    glm::dvec2 p(point);
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested too.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        glm::dvec2 a(polygon[i]), b(polygon[j]);
        // The boundary is settled first, since the crossing count below would put some edge points
        // inside and others outside.
        if (Cross(a, b, p) == 0 && OnSegment(a, b, p)) return true;
        // Counts the edges crossed by a ray towards +x. Comparing with > on both ends makes a
        // vertex at the ray's height count once where the outline passes through it, and skips
        // level edges, so the division never has a zero divisor.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

Result<void> ValidateSimplePolygon(std::span<const glm::vec2> polygon) {
    if (polygon.size() > kMaxPolygonVertices)
        return Fail("a polygon of " + std::to_string(polygon.size()) + " points has more than " +
                    std::to_string(kMaxPolygonVertices));
    // This must come before the geometry: comparisons with NaN are false, so such a point would
    // slip through the crossing tests.
    for (size_t i = 0; i < polygon.size(); ++i)
        if (!std::isfinite(polygon[i].x) || !std::isfinite(polygon[i].y))
            return Fail("polygon point " + std::to_string(i) + " is not a finite number");
    auto pts = Distinct(polygon);
    const size_t n = pts.size();
    if (n < 3) return Fail("a polygon needs 3 distinct points, this one has " + std::to_string(n));
    for (size_t i = 0; i < n; ++i) {  // an edge folding back over the one before it
        const glm::dvec2 &prev = pts[(i + n - 1) % n], &a = pts[i], &b = pts[(i + 1) % n];
        // Neighbouring edges share a point, so SegmentsMeet cannot judge them; they overlap only
        // when in line and reversed. (0,0), (2,0), (1,0) gives a dot product of -2 and is refused,
        // while ending at (3,0) gives 2 and passes as a straight run.
        if (Cross(prev, a, b) == 0 && glm::dot(a - prev, b - a) < 0)
            return Fail("polygon edges " + Edge((i + n - 1) % n, n) + " and " + Edge(i, n) +
                        " overlap: the polygon intersects itself");
    }
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // neighbours through the closing point
            if (SegmentsMeet(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n]))
                return Fail("polygon edges " + Edge(i, n) + " and " + Edge(j, n) + " cross: the polygon intersects itself");
        }
    double area = 0;
    for (size_t i = 0; i < n; ++i) area += pts[i].x * pts[(i + 1) % n].y - pts[(i + 1) % n].x * pts[i].y;
    if (area == 0) return Fail("the polygon of " + std::to_string(n) + " points has no area");
    return {};
}

Result<PolygonTriangles> Triangulate(std::span<const glm::vec2> polygon) {
    if (auto ok = ValidateSimplePolygon(polygon); !ok) return Fail(ok.Error());
    std::vector<uint32_t> source;
    auto pts = Distinct(polygon, &source);
    PolygonTriangles out;
    // Vertices are taken from the caller's floats through the recorded indices, so one index
    // addresses the same point in `pts` and in `out.vertices`.
    for (uint32_t i : source) out.vertices.push_back(polygon[i]);
    const size_t n = pts.size();
    double area = 0;
    for (size_t i = 0; i < n; ++i) area += pts[i].x * pts[(i + 1) % n].y - pts[(i + 1) % n].x * pts[i].y;
    const bool clockwise = area < 0;
    // work anticlockwise; triangles are written back in the polygon's own winding
    std::vector<uint32_t> ring(n);
    // A clockwise outline is walked backwards, 3, 2, 1, 0 for four points, so that a positive
    // Cross means a convex corner in either case.
    for (size_t i = 0; i < n; ++i) ring[i] = uint32_t(clockwise ? n - 1 - i : i);
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Swapping two corners turns the triangle back to the clockwise order of the input.
        if (clockwise) std::swap(b, c);
        out.triangles.insert(out.triangles.end(), {a, b, c});
    };
    size_t guard = n * n + 8;  // each pass removes one point; a simple polygon always has an ear
    while (ring.size() > 3 && guard-- > 0) {
        const size_t m = ring.size();
        bool clipped = false;
        for (size_t k = 0; k < m && !clipped; ++k) {
            uint32_t ia = ring[(k + m - 1) % m], ib = ring[k], ic = ring[(k + 1) % m];
            const glm::dvec2 &a = pts[ia], &b = pts[ib], &c = pts[ic];
            if (Cross(a, b, c) <= 0) continue;  // reflex or straight
            bool blocked = false;
            // A convex corner is an ear only if no other remaining point lies in its triangle;
            // cutting it otherwise would cover ground outside the polygon.
            for (size_t q = 0; q < m && !blocked; ++q) {
                uint32_t ip = ring[q];
                if (ip == ia || ip == ib || ip == ic) continue;
                if (pts[ip] == a || pts[ip] == b || pts[ip] == c) continue;
                blocked = InTriangle(a, b, c, pts[ip]);
            }
            if (blocked) continue;
            emit(ia, ib, ic);
            // The erase shifts the ring, so the scan stops here and the outer loop starts again
            // with fresh neighbours. An anticlockwise square 0, 1, 2, 3 loses point 0 as triangle
            // 3, 0, 1 and leaves 1, 2, 3 for the end.
            ring.erase(ring.begin() + std::ptrdiff_t(k));
            clipped = true;
        }
        if (clipped) continue;
        // no ear: a point on a straight edge is left; it bounds no triangle, so drop it
        for (size_t k = 0; k < m && !clipped; ++k)
            if (Cross(pts[ring[(k + m - 1) % m]], pts[ring[k]], pts[ring[(k + 1) % m]]) == 0) {
                ring.erase(ring.begin() + std::ptrdiff_t(k));
                clipped = true;
            }
        if (!clipped) return Fail("the polygon of " + std::to_string(n) + " points could not be triangulated");
    }
    // The last three points may lie in line, in which case they give no triangle.
    if (ring.size() == 3 && Cross(pts[ring[0]], pts[ring[1]], pts[ring[2]]) > 0) emit(ring[0], ring[1], ring[2]);
    return out;
}

}  // namespace Engine::Physics2D
