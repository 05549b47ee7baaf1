#pragma once
// The Lua host: interpreter lifecycle, script loading and the game's entry points.
#include "core/Contracts.h"
#include "core/SingletonMono.h"

namespace Kelo {

class LuaManager final : public SingletonMono<LuaManager>, public ILuaManager {
public:
    static constexpr std::string_view kFullName = "Kelo.LuaManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;

    LuaValues SimpleDoString(std::string_view chunk, std::string_view name) override;
    LuaValues SimpleDoString(const std::vector<uint8_t>& chunk, std::string_view name) override;
    LuaValues SimpleDoScript(std::string_view scriptName) override;
    LuaValues LoadConfig(std::string_view configPath) override;
    void RunScriptMain() override;
    std::vector<uint8_t> LoadScript(std::string_view path, bool updatePath) override;
    void RunScriptFree() override;
    void RunScriptQuit() override;
    void Tick() override;
    using ILuaManager::GetFunction;
    bool GetFunction(std::string_view tablename, std::string_view name, std::shared_ptr<ILuaFunction>& action) override;
    ClickAction GetClickAction() override;
    TextStyleCallback TextStyleAction() override;
    // The Lua bridge's shared interpreter as the base layer sees it, created on first request.
    static std::shared_ptr<ILuaEnv> SharedLuaEnv();
    void OnFocus(bool hasFocus);
    void OnPause(bool pauseStatus);
};

}  // namespace Kelo
