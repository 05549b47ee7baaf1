/*
 * Registers three widget types with the component registry under their type names; call_once makes
 * repeated or concurrent calls run the registrations a single time.
 */
#include "ui/WidgetComponents.h"

#include <mutex>

#include "platform/engine/ComponentRegistry.h"
#include "ui/Head.h"
#include "ui/ProgressBar.h"

namespace Kelo {

void RegisterWidgetComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        Engine::ComponentRegistry::Register<ProgressBar>("Kelo.ProgressBar");
        Engine::ComponentRegistry::Register<Head>("Kelo.Head");
        Engine::ComponentRegistry::Register<MeshHead>("Kelo.MeshHead");
    });
}

}  // namespace Kelo
