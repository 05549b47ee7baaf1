#pragma once
// The desktop's stand-in for a device's SDK helper: a Java runtime that knows one helper class
// (static "getInstance", any instance method) and the engine's player class with its activity.
// Every call is logged with its arguments ("[SdkSim] login()"); the answers a script file maps
// to the method are then sent to the scene object that "initSdk" named, each `frames` frames
// after the call, as a device's helper sends them (docs/sdk-simulator.md).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Result.h"
#include "platform/java/Java.h"

namespace Engine::Java {

struct SimAnswer {
    std::string answer;  // the method called on the receiving object ("OnLoginCallback")
    std::string param;   // its one text
    int frames = 0;      // frames after the call before it arrives
};
// Java method name -> the answers sent, in order, each time it is called.
using SimScript = std::map<std::string, std::vector<SimAnswer>, std::less<>>;

// Bounds on the file: it is outside input.
struct SimLimits {
    static constexpr size_t kMaxFileBytes = 1 << 20;
    static constexpr unsigned kMaxDepth = 3;  // object of arrays of objects
    static constexpr size_t kMaxMethods = 256;
    static constexpr size_t kMaxAnswersPerMethod = 64;
    static constexpr size_t kMaxNameBytes = 256;
    static constexpr int kMaxFrames = 100000;
};

class SdkSimulator final : public JavaRuntime, public std::enable_shared_from_this<SdkSimulator> {
public:
    // `helperClass` is the helper's fully qualified class name.
    static Result<std::shared_ptr<SdkSimulator>> Load(const std::string& path, std::string helperClass);
    // The failure is "<what>: line L, column C: ..." for text that is not JSON, and names the
    // entry ("<what>: "login"[0].frames ...") for JSON that is not a simulator script.
    static Result<SimScript> ParseScript(std::string_view text, std::string_view what);

    SdkSimulator(SimScript script, std::string helperClass);

    // The object answers go to: the second argument of the last "initSdk"; empty before.
    const std::string& Receiver() const { return _receiver; }

    Result<JavaClass> FindClass(std::string_view qualifiedName) override;
    Result<JavaValue> CallStatic(const JavaClass& cls, std::string_view method, std::span<const JavaValue> args) override;
    Result<JavaValue> Call(const JavaObject& obj, std::string_view method, std::span<const JavaValue> args) override;
    Result<JavaValue> GetStatic(const JavaClass& cls, std::string_view field) override;
    Result<JavaObject> New(const JavaClass& cls, std::span<const JavaValue> args) override;

private:
    void Answer(std::string_view method);

    SimScript _script;
    std::string _helperClass;
    std::string _receiver;
    std::shared_ptr<JavaHandle> _helperClassHandle, _playerClassHandle, _helper, _activity;
};

}  // namespace Engine::Java
