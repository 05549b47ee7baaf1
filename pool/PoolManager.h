#pragma once
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class PoolManager final : public SingletonMono<PoolManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.PoolManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

};

}  // namespace Kelo
