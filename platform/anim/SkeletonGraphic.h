#pragma once
// The least 2D character runtime the scene components need: a UI graphic that plays named
// animations from one texture atlas, each a run of atlas cells at a frame rate, looping or not,
// on a small set of tracks (the highest busy track is drawn), mirrored by flipX/flipY and tinted
// by the graphic's colour. What it is not: a skeletal runtime. A real one adds bones and their
// hierarchy, slots with attachments (regions, deforming meshes), skins, keyed bone transforms with
// curves, mixing and cross-fading between animations, IK and path constraints, and events in
// animations; data loading from the authoring tool's export format as well.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "platform/assets/Texture2D.h"
#include "platform/engine/Result.h"
#include "platform/ui/Graphic.h"

namespace Engine {

struct FrameAnimation {
    std::string name;
    std::vector<glm::vec4> frames;  // atlas cells: u, v (from the top), width, height
    float fps = 12;
};

struct SkeletonData {
    static constexpr size_t kMaxAnimations = 256;
    static constexpr size_t kMaxFrames = 4096;
    Ref<Texture2D> atlas;
    std::vector<FrameAnimation> animations;
    // Refused past the bounds, without frames, or with a rate that is not positive.
    Result<void> Add(FrameAnimation a);
    const FrameAnimation* Find(std::string_view name) const;
};

class SkeletonGraphic final : public Graphic {
public:
    static constexpr int kMaxTracks = 4;
    std::string_view TypeName() const override { return "Engine.SkeletonGraphic"; }

    struct TrackEntry {
        const FrameAnimation* animation = nullptr;
        bool loop = true;
        float time = 0;
        bool complete = false;  // a one-shot animation reached its last frame
    };

    void SetSkeletonData(std::shared_ptr<const SkeletonData> data);
    const SkeletonData* skeletonData() const { return _data.get(); }

    // Starts `name` on `track` from its first frame; false for an unknown name or track.
    bool SetAnimation(int track, std::string_view name, bool loop);
    void ClearTrack(int track);
    // Null when the track is empty or out of range.
    const TrackEntry* GetCurrent(int track) const;
    // Called once each time a one-shot animation ends, with its track.
    std::function<void(int track)> onComplete;

    float timeScale = 1;
    bool unscaledTime = false;
    bool flipX() const { return _flipX; }
    void SetFlipX(bool v);
    bool flipY() const { return _flipY; }
    void SetFlipY(bool v);

    // The drawn frame's index in its animation, -1 when nothing plays.
    int currentFrame() const;
    void Advance(float dt);
    Render::TextureView mainTexture() const override;

protected:
    void Update() override;
    void OnPopulateMesh(UIMesh& mesh, const Rect& rect) override;

private:
    const TrackEntry* Drawn() const;
    std::shared_ptr<const SkeletonData> _data;
    TrackEntry _tracks[kMaxTracks];
    bool _flipX = false, _flipY = false;
    int _builtFrame = -2;
};

}  // namespace Engine
