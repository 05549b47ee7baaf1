#pragma once
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class LogManager final : public SingletonMono<LogManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.LogManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;
    // Arms error capture and upload once the configuration is loaded.
    void InitWithEnv();
};

}  // namespace Kelo
