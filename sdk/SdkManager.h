#pragma once
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class SdkManager final : public SingletonMono<SdkManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.SdkManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

};

}  // namespace Kelo
