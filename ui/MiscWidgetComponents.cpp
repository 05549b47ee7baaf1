/*
 * Binds each widget class to the type name under which the component registry knows it.
 */
#include "ui/MiscWidgetComponents.h"

#include <mutex>

#include "platform/engine/ComponentRegistry.h"
#include "ui/AniEvent.h"
#include "ui/Drag2D.h"
#include "ui/ParticleParent.h"
#include "ui/Radar.h"
#include "ui/SwitchButton.h"
#include "ui/UIParticleSystem.h"

namespace Kelo {

void RegisterMiscWidgetComponents() {
    static std::once_flag once;
    // Repeated calls do nothing, and a concurrent caller waits until the running registration has
    // finished, so the names are there once any call returns normally.
    std::call_once(once, [] {
        Engine::ComponentRegistry::Register<Radar>("Kelo.Radar");
        Engine::ComponentRegistry::Register<Drag2D>("Kelo.Drag2D");
        Engine::ComponentRegistry::Register<ParticleParent>("Kelo.ParticleParent");
        Engine::ComponentRegistry::Register<SwitchButton>("Kelo.SwitchButton");
        Engine::ComponentRegistry::Register<AniEvent>("Kelo.AniEvent");
        Engine::ComponentRegistry::Register<UIParticleSystem>("Kelo.UIParticleSystem");
    });
}

}  // namespace Kelo
