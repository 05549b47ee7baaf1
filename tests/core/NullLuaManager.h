/*
 * Answers the Lua host interface with empty bodies and empty results, so that a double derived
 * from it needs to override just the calls its test is about.
 */
#pragma once
#include "core/Contracts.h"

// A Lua host that does nothing; tests override what they watch.
struct NullLuaManager : Kelo::ILuaManager {
    void Init(Engine::GameObject&) override {}
    void Free() override {}
    Kelo::LuaValues SimpleDoString(std::string_view, std::string_view) override { return {}; }
    Kelo::LuaValues SimpleDoString(const std::vector<uint8_t>&, std::string_view) override { return {}; }
    Kelo::LuaValues SimpleDoScript(std::string_view) override { return {}; }
    Kelo::LuaValues LoadConfig(std::string_view) override { return {}; }
    void RunScriptMain() override {}
    std::vector<uint8_t> LoadScript(std::string_view, bool) override { return {}; }
    void RunScriptFree() override {}
    void RunScriptQuit() override {}
    void Tick() override {}
    using Kelo::ILuaManager::GetFunction;
    // Reports that nothing was found and leaves the caller's function pointer as it was, so a
    // function already held there stays.
    bool GetFunction(std::string_view, std::string_view, std::shared_ptr<Kelo::ILuaFunction>&) override { return false; }
    Kelo::ClickAction GetClickAction() override { return {}; }
    Kelo::TextStyleCallback TextStyleAction() override { return {}; }
};
