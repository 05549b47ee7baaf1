#pragma once
// Managers by full class name ("Kelo.TimeManager"): what the "ExtManagers" setting may name.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/IManager.h"

namespace Kelo {

class ManagerRegistry {
public:
    // `instance` is the class's singleton accessor: reading it creates the manager when needed.
    static void Register(std::string fullName, std::function<IManager&()> instance);
    template <class T>
    static void Register() {
        Register(std::string(T::kFullName), [] { return std::ref(static_cast<IManager&>(T::Instance())); });
    }
    // None when no manager of that name is registered.
    static IManager* Instance(std::string_view fullName);
    static bool Has(std::string_view fullName);
    static std::vector<std::string> Names();
};

}  // namespace Kelo
