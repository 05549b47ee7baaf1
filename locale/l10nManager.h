/*
 * Joins the singleton base to the IManager interface, adding only Init, Free and its name.
 */
#pragma once
#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class l10nManager final : public SingletonMono<l10nManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.l10nManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

};

}  // namespace Kelo
