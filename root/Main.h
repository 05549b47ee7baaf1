#pragma once
// The main scene's starter: started directly (no launcher), it builds the root itself and then
// runs the Lua main script; started through the launcher it leaves the boot to it.
#include "platform/engine/GameObject.h"

namespace Kelo {

class App;

class Main final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.Main";
    std::string_view TypeName() const override { return kFullName; }

    void Start() override;
    void OnAppInited();
    void LoadMainScript();

    Engine::Ref<App> app;

private:
    Engine::Routine Boot();
};

}  // namespace Kelo
