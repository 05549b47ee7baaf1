#pragma once
// Calls one Lua function every frame; the scripts drive their own scheduler from it.
#include <memory>

#include "core/IManager.h"
#include "core/SingletonMono.h"

namespace Kelo {

class ILuaFunction;

class CoroutineManager final : public SingletonMono<CoroutineManager>, public IManager {
public:
    static constexpr std::string_view kFullName = "Kelo.CoroutineManager";
    void Init(Engine::GameObject& parent) override;
    void Free() override;
    void SetLuaSchedule(std::string_view tbl, std::string_view name);
    void UnSetLuaSchedule();
    bool HasLuaSchedule() const { return static_cast<bool>(_luaScheduleAction); }

    void Update() override;

private:
    std::shared_ptr<ILuaFunction> _luaScheduleAction;
};

}  // namespace Kelo
