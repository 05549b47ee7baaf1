/*
 * Free functions turn an item count and the parameters into row lengths, then into positions
 * centred on the origin, then shift the block to its anchor. The group applies those positions to
 * its eligible children, at once or through tweens. `_tweens` holds the running moves with their
 * timer, and `_callback` the call owed at the end. A new layout kills the moves and pays the old
 * callback before storing its own; that callback may destroy the group or change its children, so
 * both are looked at again afterwards.
 */
#include "ui/SpriteLayoutGroup.h"

#include <algorithm>
#include <exception>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/tween/Shortcuts.h"
#include "platform/ui/Layout.h"

namespace Kelo {

using namespace Engine;

namespace {

// At least 1, which keeps the divisions by the row length and by the row pair away from zero.
int Width(const SpriteLayoutParams& p) { return std::max(1, p.maxCountByLine); }

// The block arrives centred, so moving it by half its extent brings an edge to the origin.
// UpperRight is 2: column 2 gives -W/2 and row 0 gives -H/2, which puts the top right corner
// there.
void Anchor(std::vector<glm::vec2>& pos, float W, float H, LayoutAnchor a) {
    int code = std::clamp(int(a), 0, 8);
    float dx = 0, dy = 0;
    if (code % 3 == 0) dx = W / 2;
    if (code % 3 == 2) dx = -W / 2;
    if (code / 3 == 0) dy = -H / 2;
    if (code / 3 == 2) dy = H / 2;
    for (auto& v : pos) v += glm::vec2(dx, dy);
}

}  // namespace

std::vector<int> SpriteLayoutRows(int n, const SpriteLayoutParams& p) {
    std::vector<int> rows;
    n = std::clamp(n, 0, SpriteLayoutGroup::kMaxItems);
    if (n == 0) return rows;
    const int m = Width(p);
    if (!p.isAlternateSort) {
        // Counting from `n - 1` avoids an empty last row: with `m` 3, six items give 3, 3 and
        // seven give 3, 3, 1.
        int L = (n - 1) / m, r = (n - 1) % m;
        rows.assign(size_t(L) + 1, m);
        rows.back() = r + 1;
        return rows;
    }
    // A long and a short row together hold `2m - 1` items. With `m` 3 and the short row first,
    // seven items make one pair and a remainder of 2, so the rows are 2, 3, 2; nine leave 4, which
    // exceeds the first row's 2 and gives 2, 3, 2, 2.
    const int pair = 2 * m - 1;
    const int P = n / pair, R = n % pair;
    const int F = p.firstLineIsMax ? m : m - 1;
    int count = 0, last = 0;
    if (R == 0) {
        count = 2 * P;
        last = p.firstLineIsMax ? m - 1 : m;
    } else if (R > F) {
        count = 2 * P + 2;
        last = R - F;
    } else {
        count = 2 * P + 1;
        last = R;
    }
    for (int i = 0; i < count; ++i) {
        if (i == count - 1) { rows.push_back(last); break; }
        bool even = i % 2 == 0;
        rows.push_back((even == p.firstLineIsMax) ? m : m - 1);
    }
    return rows;
}

std::vector<glm::vec2> SpriteLayoutPositions(int n, const SpriteLayoutParams& p) {
    std::vector<glm::vec2> pos;
    std::vector<int> rows = SpriteLayoutRows(n, p);
    if (rows.empty()) return pos;
    const int m = Width(p);
    const float sx = p.unitSize.x + p.specing.x, sy = p.unitSize.y + p.specing.y;
    const float H = sy * float(rows.size() - 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int c = rows[i];
        for (int j = 0; j < c; ++j) {
            // Each row is centred by its own length: three items 10 apart sit at -10, 0 and 10.
            float half = float(c - 1) * sx / 2;
            // `flipY` reverses both axes: the first item moves from the left of the bottom row to
            // the right of the top one.
            if (!p.flipY) pos.emplace_back(float(j) * sx - half, float(i) * sy - H / 2);
            else pos.emplace_back(half - float(j) * sx, H / 2 - float(i) * sy);
        }
    }
    // The extent runs between item centres. Several rows count as full width, so the anchor does
    // not shift while the last row fills.
    float W = rows.size() == 1 ? sx * float(rows.back() - 1) : sx * float(m - 1);
    Anchor(pos, W, H, p.textAnchor);
    return pos;
}

std::vector<Transform*> SpriteLayoutGroup::LayoutChildren() const {
    std::vector<Transform*> out;
    const Transform& t = transform();
    for (size_t i = 0; i < t.childCount(); ++i) {
        Transform& c = t.GetChild(i);
        GameObject& go = c.gameObject();
        if (go.IsDestroyed() || go.IsBeingDestroyed() || !go.activeInHierarchy()) continue;
        // A disabled LayoutElement does not exclude its child.
        auto* le = go.GetComponent<LayoutElement>();
        if (le && le->isActiveAndEnabled() && le->ignoreLayout) continue;
        out.push_back(&c);
    }
    return out;
}

bool SpriteLayoutGroup::RunCallback() {
    if (!_callback) return true;
    // Moved out before the call, so a callback that starts another layout is not run twice and
    // what it stores is not wiped.
    Callback cb = std::move(_callback);
    _callback = nullptr;
    Ref<Component> self(this);
    try {
        cb();
    } catch (const std::exception& e) {
        Debug::LogError(std::string("[UI] A layout callback failed: ") + e.what());
    }
    return bool(self);
}

void SpriteLayoutGroup::StopMoves() {
    // Taken out first, so nothing reached from Kill can alter the list being walked.
    auto tweens = std::move(_tweens);
    _tweens.clear();
    for (auto& t : tweens) t->Kill(false);  // stopped where they are, not completed
}

void SpriteLayoutGroup::BeginSort(Callback tCallback) {
    StopMoves();
    if (!RunCallback()) return;
    _callback = std::move(tCallback);
}

void SpriteLayoutGroup::SetNativeSize(float tweenDuration, Callback tCallback) {
    auto children = LayoutChildren();
    if (children.empty()) {
        // Called at once; running moves and the stored callback are left alone.
        Callback pending = std::move(tCallback);
        if (pending) {
            try {
                pending();
            } catch (const std::exception& e) {
                Debug::LogError(std::string("[UI] A layout callback failed: ") + e.what());
            }
        }
        return;
    }
    Ref<Component> self(this);
    BeginSort(std::move(tCallback));
    if (!self) return;
    children = LayoutChildren();  // the interrupted layout's callback may have changed them
    auto pos = SpriteLayoutPositions(int(children.size()), params);
    // Written as a negation so that NaN also places the children at once.
    if (!(tweenDuration > 0)) {
        // Positions stop at `kMaxItems`; children beyond that stay where they are.
        for (size_t i = 0; i < children.size() && i < pos.size(); ++i)
            children[i]->SetLocalPosition(Vector3(pos[i], 0));
        RunCallback();
        return;
    }
    using namespace Engine::Tweening;
    for (size_t i = 0; i < children.size() && i < pos.size(); ++i) {
        auto move = DOLocalMove(*children[i], Vector3(pos[i], 0), tweenDuration);  // dies with its child
        move->SetEase(Ease::Linear);
        _tweens.push_back(move);
    }
    // The callback follows the layout's duration, not one child's move: a destroyed child's move
    // never completes. Created after the moves, it completes in the same step, after them.
    auto done = Tweens::To<float>([] { return 0.0f; }, [](const float&) {}, 1.0f, tweenDuration);
    done->SetEase(Ease::Linear).SetTarget(this);
    // The bare `this` relies on OnDestroy killing this timer. The list is emptied first, so
    // IsMoving is already false inside the callback.
    done->OnComplete([this] {
        _tweens.clear();
        RunCallback();
    });
    _tweens.push_back(done);
}

bool SpriteLayoutGroup::IsMoving() const {
    // The timer is in the list too, so this holds for the whole duration even if the children's
    // moves have died.
    return std::any_of(_tweens.begin(), _tweens.end(), [](const auto& t) { return t->IsActive(); });
}

void SpriteLayoutGroup::OnDestroy() {
    _callback = nullptr;
    StopMoves();
}

// Computed from the present children and parameters, so during a move it gives the target, not the
// current place.
glm::vec2 SpriteLayoutGroup::GetPos(int idx) const {
    auto children = LayoutChildren();
    if (children.empty()) return {0, 0};
    auto pos = SpriteLayoutPositions(int(children.size()), params);
    if (pos.empty()) return {0, 0};
    return pos[size_t(std::clamp(idx, 0, int(pos.size()) - 1))];
}

// `kMaxItems` lies past the last index, and GetPos clamps it to the last child.
glm::vec2 SpriteLayoutGroup::GetFinPos() const { return GetPos(kMaxItems); }

bool SpriteLayoutGroup::TaskUpdate() {
    // Counts inactive and ignored children too, so merely toggling a child does not trigger a
    // layout.
    int n = int(transform().childCount());
    if (n != _lastFrameChildCount) {
        _lastFrameChildCount = n;
        SetLayout();
    }
    return true;
}

void SpriteLayoutGroup::Start() {
    // Recorded even without `autoSort`, so the first TaskUpdate reacts only to later changes.
    _lastFrameChildCount = int(transform().childCount());
    if (autoSort) SetLayout();
}

void SpriteLayoutGroup::CopyAuthoredFields(const Component& source) {
    if (auto* g = dynamic_cast<const SpriteLayoutGroup*>(&source)) {
        params = g->params;
        autoSort = g->autoSort;
    }
}

}  // namespace Kelo
