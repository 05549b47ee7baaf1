#pragma once
// The debug-log facade scripts and content call; every operation is deliberately silent, so a
// release build pays nothing for debug output left in content.
#include <string_view>

namespace Engine {
class Object;
}

namespace Kelo {

class KeloDebug final {
public:
    KeloDebug() = delete;
    template <class... A> static void Assert(A&&...) {}
    template <class... A> static void AssertFormat(A&&...) {}
    static void Break() {}
    static void ClearDeveloperConsole() {}
    template <class... A> static void DrawLine(A&&...) {}
    template <class... A> static void DrawRay(A&&...) {}
    template <class... A> static void Log(A&&...) {}
    template <class... A> static void LogError(A&&...) {}
    template <class... A> static void LogErrorFormat(A&&...) {}
    template <class... A> static void LogException(A&&...) {}
    template <class... A> static void LogFormat(A&&...) {}
    template <class... A> static void LogWarning(A&&...) {}
    template <class... A> static void LogWarningFormat(A&&...) {}
};

}  // namespace Kelo
