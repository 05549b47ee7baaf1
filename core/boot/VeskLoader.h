#pragma once
// The framework loader: no patcher; once the root is ready it loads the configured scene asset.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Contracts.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Selectable.h"

namespace Kelo {

class VeskLoader final : public Engine::Behaviour {
public:
    static constexpr std::string_view kFullName = "Kelo.VeskLoader";
    std::string_view TypeName() const override { return kFullName; }

    std::string GameScenePath;
    std::string BGImagePath;  // not read
    Engine::Ref<Engine::Slider> Progress;
    std::string progressPath;

    void Awake() override;
    void CopyAuthoredFields(const Component& source) override;
    void OnInited();
    void onUpdateProgress(int32_t current, int32_t total);

private:
    std::shared_ptr<IInitializer> _initializer;
};

}  // namespace Kelo
