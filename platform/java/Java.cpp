/*
 * Forwards Java calls to a runtime and turns a null reference or an absent runtime into a failed
 * Result, not a crash. One shared slot holds the current runtime, and class lookups and permission
 * requests read it. Classes and objects carry their own runtime pointer, so those obtained earlier
 * keep using the runtime they were built with after SetRuntime installs another.
 */
#include "platform/java/Java.h"

#include <cstdio>

namespace Engine::Java {

namespace {
// A function-local static is built on first use, so the slot is ready even when another static's
// initialiser asks for it.
std::shared_ptr<JavaRuntime>& Current() {
    static std::shared_ptr<JavaRuntime> runtime;
    return runtime;
}

Failure NoRuntime(std::string_view what) { return Fail(std::string(what) + ": no Java runtime"); }

// Texts in logs stay readable: a long order record is cut, not written whole.
constexpr size_t kLoggedTextMax = 200;
}  // namespace

Result<JavaValue> JavaObject::Call(std::string_view method, std::span<const JavaValue> args) const {
    // The handle is tested first: an empty reference is Java's null and is reported as such,
    // whether or not a runtime exists.
    if (!_handle) return Fail("java.lang.NullPointerException: call of " + std::string(method) + " on null");
    if (!_runtime) return NoRuntime(method);
    return _runtime->Call(*this, method, args);
}

Result<JavaClass> JavaClass::Find(std::string_view qualifiedName) {
    // The local copy shares ownership, which keeps the runtime alive through the lookup even if
    // the slot is replaced meanwhile.
    auto runtime = Current();
    if (!runtime)
        return Fail("java.lang.ClassNotFoundException: " + std::string(qualifiedName) + " (no Java runtime on this platform)");
    return runtime->FindClass(qualifiedName);
}

Result<JavaValue> JavaClass::CallStatic(std::string_view method, std::span<const JavaValue> args) const {
    if (!_handle) return Fail("java.lang.NullPointerException: static call of " + std::string(method) + " on no class");
    if (!_runtime) return NoRuntime(method);
    return _runtime->CallStatic(*this, method, args);
}

Result<JavaValue> JavaClass::GetStatic(std::string_view field) const {
    if (!_handle) return Fail("java.lang.NullPointerException: static field " + std::string(field) + " of no class");
    if (!_runtime) return NoRuntime(field);
    return _runtime->GetStatic(*this, field);
}

Result<JavaObject> JavaClass::New(std::span<const JavaValue> args) const {
    if (!_handle) return Fail("java.lang.NullPointerException: new instance of no class");
    if (!_runtime) return NoRuntime("new " + _name);
    return _runtime->New(*this, args);
}

void SetRuntime(std::shared_ptr<JavaRuntime> runtime) { Current() = std::move(runtime); }
std::shared_ptr<JavaRuntime> Runtime() { return Current(); }

Result<JavaObject> CurrentActivity() {
    auto player = JavaClass::Find(kPlayerClass);
    if (!player) return Fail(player.Error());
    auto activity = player->GetStatic("currentActivity");
    if (!activity) return Fail(activity.Error());
    // Both null and a text come back as an empty object here, so the one check below covers each
    // of them.
    JavaObject object = ObjectOf(*activity);
    if (!object) return Fail(std::string(kPlayerClass) + ".currentActivity is not an object");
    return object;
}

bool HasPermission(std::string_view permission) {
    auto runtime = Current();
    return !runtime || runtime->HasPermission(permission);
}

void RequestPermission(std::string_view permission) {
    if (auto runtime = Current()) runtime->RequestPermission(permission);
}

std::string DescribeValue(const JavaValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::string out = "\"";
        size_t n = 0;
        // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative where char is
        // signed and get escaped as control characters.
        for (unsigned char c : *text) {
            // Counts source bytes, not escaped output: 200 bytes are written whole, while a text
            // of 201 gets its first 200 and the dots.
            if (n++ == kLoggedTextMax) {
                out += "...";
                break;
            }
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
    if (const auto* object = std::get_if<JavaObject>(&value)) return object->Describe();
    return "null";
}

JavaObject ObjectOf(const JavaValue& value) {
    if (const auto* object = std::get_if<JavaObject>(&value)) return *object;
    return {};
}

}  // namespace Engine::Java
