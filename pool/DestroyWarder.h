#pragma once
// Put on every pooled instance so its pool learns when anybody destroys it.
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Delegate.h"

namespace Kelo {

class DestroyWarder final : public Engine::Component {
public:
    static constexpr std::string_view kTypeName = "Kelo.DestroyWarder";
    std::string_view TypeName() const override { return kTypeName; }

    // Raised once, as the instance's destruction runs (its Refs still read it).
    Engine::Event<DestroyWarder&> Destroyed;

    void OnDestroy() override;

    // Makes clones of an instance (Instantiate of a live object) carry a warder of their own.
    static void RegisterType();
};

}  // namespace Kelo
