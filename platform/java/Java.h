#pragma once
// The Java interop a host needs from the platform: classes by name, static and instance calls,
// static fields, new objects, the current activity and permissions. A runtime serves them: JNI
// on a device, the SDK simulator on the desktop, none at all otherwise (then every class lookup
// fails as "class not found"). Answers from Java come back through Engine::SendMessage.
// Main thread only.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/engine/Result.h"

namespace Engine::Java {

class JavaRuntime;

// What a runtime hands out for one Java object or class; only the runtime that made it reads it.
class JavaHandle {
public:
    virtual ~JavaHandle() = default;
    // For logs: "SdkHelper@1", "activity".
    virtual std::string Describe() const = 0;
};

class JavaObject;
// Arguments and results: nothing (void or null), a text, or an object.
using JavaValue = std::variant<std::monostate, std::string, JavaObject>;

// A reference to a Java object; empty is Java's null.
class JavaObject {
public:
    JavaObject() = default;
    JavaObject(std::shared_ptr<JavaRuntime> runtime, std::shared_ptr<JavaHandle> handle)
        : _runtime(std::move(runtime)), _handle(std::move(handle)) {}

    explicit operator bool() const { return static_cast<bool>(_handle); }
    const std::shared_ptr<JavaHandle>& Handle() const { return _handle; }
    std::string Describe() const { return _handle ? _handle->Describe() : "null"; }

    // Instance method call; the failure says which method and why (a Java exception's text).
    Result<JavaValue> Call(std::string_view method, std::span<const JavaValue> args = {}) const;
    template <class... A>
    Result<JavaValue> Call(std::string_view method, const A&... args) const {
        const JavaValue values[] = {JavaValue(args)...};
        return Call(method, std::span<const JavaValue>(values));
    }

protected:
    std::shared_ptr<JavaRuntime> _runtime;
    std::shared_ptr<JavaHandle> _handle;
};

class JavaClass : public JavaObject {
public:
    JavaClass() = default;
    JavaClass(std::shared_ptr<JavaRuntime> runtime, std::shared_ptr<JavaHandle> handle, std::string name)
        : JavaObject(std::move(runtime), std::move(handle)), _name(std::move(name)) {}

    // By fully qualified name ("com.kelo.sdk.SdkHelper"); fails with
    // "java.lang.ClassNotFoundException: <name>" when no runtime knows it.
    static Result<JavaClass> Find(std::string_view qualifiedName);
    const std::string& Name() const { return _name; }

    Result<JavaValue> CallStatic(std::string_view method, std::span<const JavaValue> args = {}) const;
    template <class... A>
    Result<JavaValue> CallStatic(std::string_view method, const A&... args) const {
        const JavaValue values[] = {JavaValue(args)...};
        return CallStatic(method, std::span<const JavaValue>(values));
    }
    Result<JavaValue> GetStatic(std::string_view field) const;
    // A new instance through the constructor taking `args`.
    Result<JavaObject> New(std::span<const JavaValue> args = {}) const;

private:
    std::string _name;
};

// A runtime. Every operation answers a value or the text of the Java exception it raised.
class JavaRuntime {
public:
    virtual ~JavaRuntime() = default;
    // Fails with the class-not-found text for names it does not know.
    virtual Result<JavaClass> FindClass(std::string_view qualifiedName) = 0;
    virtual Result<JavaValue> CallStatic(const JavaClass& cls, std::string_view method, std::span<const JavaValue> args) = 0;
    virtual Result<JavaValue> Call(const JavaObject& obj, std::string_view method, std::span<const JavaValue> args) = 0;
    virtual Result<JavaValue> GetStatic(const JavaClass& cls, std::string_view field) = 0;
    virtual Result<JavaObject> New(const JavaClass& cls, std::span<const JavaValue> args) = 0;
    // Android run-time permissions; a runtime without them grants everything.
    virtual bool HasPermission(std::string_view) { return true; }
    virtual void RequestPermission(std::string_view) {}
};

// The runtime every lookup goes through; null (the default) is a platform without Java.
void SetRuntime(std::shared_ptr<JavaRuntime> runtime);
std::shared_ptr<JavaRuntime> Runtime();

// The engine's Java player class, whose static field "currentActivity" holds the activity.
inline constexpr std::string_view kPlayerClass = "com.kelo.engine.KeloPlayer";
Result<JavaObject> CurrentActivity();

// Without a runtime every permission counts as granted (the desktop asks for none).
bool HasPermission(std::string_view permission);
void RequestPermission(std::string_view permission);

// "Describe" of a value for logs: texts in double quotes (escaped, long ones cut), objects by
// their description, nothing as "null".
std::string DescribeValue(const JavaValue& value);
// The object a result holds; empty for null and texts.
JavaObject ObjectOf(const JavaValue& value);

}  // namespace Engine::Java
