/*
 * Advances up to four tracks of frame animation and draws one atlas cell as a quad. Advance moves
 * the track times and marks the vertices dirty when the visible frame differs from the one last
 * built; OnPopulateMesh then picks the cell and records its index. Track entries point into the
 * skeleton data, so that data must outlive them and its animation list must not change while they
 * play.
 */
#include "platform/anim/SkeletonGraphic.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Time.h"

namespace Engine {

namespace {
// Needs an animation with at least one frame, which SkeletonData::Add ensures. A finished one-shot
// of 6 frames at 12 fps has time 0.5, so f is 6 and the clamp holds frame 5; a loop wraps 6 to 0.
int FrameAt(const SkeletonGraphic::TrackEntry& t) {
    const int n = int(t.animation->frames.size());
    int f = int(std::floor(t.time * t.animation->fps));
    if (t.loop) return ((f % n) + n) % n;
    return std::clamp(f, 0, n - 1);
}
}  // namespace

Result<void> SkeletonData::Add(FrameAnimation a) {
    if (animations.size() >= kMaxAnimations) return Fail("a skeleton holds at most " + std::to_string(kMaxAnimations) + " animations");
    if (a.frames.empty() || a.frames.size() > kMaxFrames)
        return Fail("animation '" + a.name + "' has " + std::to_string(a.frames.size()) + " frames (1.." +
                    std::to_string(kMaxFrames) + ")");
    if (!(a.fps > 0) || !std::isfinite(a.fps)) return Fail("animation '" + a.name + "' needs a positive frame rate");
    for (auto& existing : animations)
        if (existing.name == a.name) {
            existing = std::move(a);
            return {};
        }
    // Growing the vector can move its elements, so pointers from Find do not survive this.
    animations.push_back(std::move(a));
    return {};
}

const FrameAnimation* SkeletonData::Find(std::string_view name) const {
    for (const auto& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

void SkeletonGraphic::SetSkeletonData(std::shared_ptr<const SkeletonData> data) {
    _data = std::move(data);
    // The entries point into the old data, which may just have been freed.
    for (auto& t : _tracks) t = {};
    SetVerticesDirty();
}

bool SkeletonGraphic::SetAnimation(int track, std::string_view name, bool loop) {
    if (track < 0 || track >= kMaxTracks || !_data) return false;
    const FrameAnimation* a = _data->Find(name);
    if (!a) return false;
    // Replaces the whole entry, so naming the animation already playing restarts it.
    _tracks[track] = {a, loop, 0, false};
    SetVerticesDirty();
    return true;
}

void SkeletonGraphic::ClearTrack(int track) {
    if (track < 0 || track >= kMaxTracks) return;
    _tracks[track] = {};
    SetVerticesDirty();
}

const SkeletonGraphic::TrackEntry* SkeletonGraphic::GetCurrent(int track) const {
    if (track < 0 || track >= kMaxTracks || !_tracks[track].animation) return nullptr;
    return &_tracks[track];
}

void SkeletonGraphic::SetFlipX(bool v) {
    if (v != _flipX) SetVerticesDirty();
    _flipX = v;
}
void SkeletonGraphic::SetFlipY(bool v) {
    if (v != _flipY) SetVerticesDirty();
    _flipY = v;
}

// A completed one-shot still counts as busy: it covers lower tracks with its last frame until it
// is replaced or cleared.
const SkeletonGraphic::TrackEntry* SkeletonGraphic::Drawn() const {
    for (int i = kMaxTracks - 1; i >= 0; --i)
        if (_tracks[i].animation) return &_tracks[i];
    return nullptr;
}

int SkeletonGraphic::currentFrame() const {
    const TrackEntry* t = Drawn();
    return t ? FrameAt(*t) : -1;
}

void SkeletonGraphic::Advance(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return;
    Ref<SkeletonGraphic> self(this);
    for (int i = 0; i < kMaxTracks; ++i) {
        TrackEntry& t = _tracks[i];
        if (!t.animation || t.complete) continue;
        t.time += dt * std::max(timeScale, 0.0f);
        if (t.loop) {
            // keep the time within one loop so it never loses precision
            float length = float(t.animation->frames.size()) / t.animation->fps;
            if (t.time >= length) t.time = std::fmod(t.time, length);
        } else if (t.time * t.animation->fps >= float(t.animation->frames.size())) {
            t.time = float(t.animation->frames.size()) / t.animation->fps;
            // Set before the callback, which may start a new animation on this same track; setting
            // it afterwards would mark that one complete.
            t.complete = true;
            if (onComplete) {
                auto callback = onComplete;  // it may replace itself or destroy this graphic
                KeepAlive keep;
                // An animation started here on a higher track is still advanced by this same dt,
                // as the loop has yet to reach it.
                callback(i);
                if (!self) return;
            }
        }
    }
    // _builtFrame starts at -2, which no frame index equals, so the first Advance asks for a mesh
    // even when nothing plays.
    if (currentFrame() != _builtFrame) SetVerticesDirty();
}

void SkeletonGraphic::Update() { Advance(float(unscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime())); }

Render::TextureView SkeletonGraphic::mainTexture() const {
    if (_data && _data->atlas) {
        const Texture2D& t = *_data->atlas;
        return {t.Pixels().data(), t.Width(), t.Height()};
    }
    return {};
}

void SkeletonGraphic::OnPopulateMesh(UIMesh& mesh, const Rect& rect) {
    const TrackEntry* t = Drawn();
    // Recorded before the early return, so an empty graphic stores -1 and Advance stops marking it
    // dirty.
    _builtFrame = t ? FrameAt(*t) : -1;
    if (!t) return;
    glm::vec4 cell = t->animation->frames[size_t(_builtFrame)];
    // v runs down from the top, so the bottom edge is y + height: cell (0.25, 0.5, 0.25, 0.5)
    // gives uvMin (0.25, 1) and uvMax (0.5, 0.5). Mirroring swaps texture coordinates and leaves
    // the quad in place.
    glm::vec2 uvMin(cell.x, cell.y + cell.w), uvMax(cell.x + cell.z, cell.y);  // AddQuad's bottom-left to top-right
    if (_flipX) std::swap(uvMin.x, uvMax.x);
    if (_flipY) std::swap(uvMin.y, uvMax.y);
    mesh.AddQuad(rect.min(), rect.max(), color(), uvMin, uvMax);
}

}  // namespace Engine
