#pragma once
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class NetworkManager final : public SingletonMono<NetworkManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.NetworkManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

};

}  // namespace Kelo
