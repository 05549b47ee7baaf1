#pragma once
// The one-off waypoint flight: when it starts, the object flies a Catmull-Rom curve through the
// waypoints' world positions over `time` (after `Delaytime`), shrinking or growing from
// defaultScale to targetScale, and turns towards each waypoint's rotation while it travels the
// segment that leads there: each turn lasts the segment's share of the length and starts when
// the earlier segments' shares have passed. Turns and scaling run from the start, without the
// delay. Fewer than two live waypoints: the object only takes its start scale.
#include <memory>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"

namespace Engine::Tweening { class Sequence; }

namespace Kelo {

class CommonPathMono final : public Engine::Behaviour {
public:
    static constexpr size_t kMaxWaypoints = 256;
    std::string_view TypeName() const override { return "Kelo.CommonPathMono"; }
    std::vector<Engine::Ref<Engine::Transform>> ListTrans;
    float time = 2.5f;
    float Delaytime = 0;
    Engine::Vector3 defaultScale{0.35f, 0.35f, 0.35f};
    Engine::Vector3 targetScale{0.2f, 0.2f, 0.2f};

    // The start time and length of each turn (seconds from the flight's start), as Start builds them.
    struct Turn { float start, duration; };
    std::vector<Turn> turns() const { return _turns; }
    bool flying() const;
    // What Start does (public for a restart from scripts).
    void Fly();

protected:
    void Start() override { Fly(); }
    void OnDestroy() override;

private:
    std::shared_ptr<Engine::Tweening::Sequence> _flight;
    std::vector<Turn> _turns;
};

}  // namespace Kelo
