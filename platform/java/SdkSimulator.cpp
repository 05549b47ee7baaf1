/*
 * Plays the Java side of an SDK from a JSON script that maps method names to lists of answers.
 * Load reads the file and ParseScript checks it completely, so a simulator is built only from a
 * valid script. Game code finds the helper class, gets its instance through getInstance and calls
 * methods on it; each such call is logged and its scripted answers are posted to the main-thread
 * queue. Answers need a receiver, which initSdk names, so that call has to come before the others
 * whose answers matter.
 */
#include "platform/java/SdkSimulator.h"

#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/engine/BoundedJson.h"
#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Messages.h"

namespace Engine::Java {

namespace {

// Carries only a text for logs. The simulator recognises its classes and objects by comparing
// handle pointers, so two handles with the same description are still different.
class SimHandle final : public JavaHandle {
public:
    explicit SimHandle(std::string description) : _description(std::move(description)) {}
    std::string Describe() const override { return _description; }

private:
    std::string _description;
};

std::string SimpleName(std::string_view qualified) {
    // "a.b.Helper" gives "Helper"; a name without a dot is returned whole.
    size_t dot = qualified.rfind('.');
    return std::string(dot == std::string_view::npos ? qualified : qualified.substr(dot + 1));
}

std::string CallText(std::string_view method, std::span<const JavaValue> args) {
    std::string text = "[SdkSim] " + std::string(method) + "(";
    // The separator precedes every argument but the first, so a text x and a null print as ("x",
    // null).
    for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + DescribeValue(args[i]);
    return text + ")";
}

Failure NoSuchMethod(std::string_view owner, std::string_view method) {
    return Fail("java.lang.NoSuchMethodError: " + std::string(owner) + "." + std::string(method));
}

// Counts down the frames on the main-thread queue (work posted while it drains waits for the
// next drain), then delivers as a device's native caller would.
void Deliver(std::string receiver, SimAnswer answer) {
    // The lambda is mutable because it lowers its own copy of the count and moves its captures
    // into the next post.
    MainThreadQueue::Post([receiver = std::move(receiver), answer = std::move(answer)]() mutable {
        // With frames 2, the first drain reposts with 1, the second with 0, and the third
        // delivers. Even 0 waits for a drain, so an answer does not arrive inside the call that
        // caused it.
        if (answer.frames > 0) {
            --answer.frames;
            Deliver(std::move(receiver), std::move(answer));
            return;
        }
        DeliverMessage(receiver, answer.answer, answer.param);
    });
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Only "answer" is required; without "param" or "frames" the defaults of SimAnswer remain. An
// unknown key is an error, so a misspelt one is reported instead of being silently ignored.
Result<SimAnswer> ReadAnswer(const rapidjson::Value& v, const std::string& where) {
    if (!v.IsObject()) return Fail(where + " must be an object {\"answer\": ..., \"param\": ..., \"frames\": ...}");
    SimAnswer a;
    bool named = false;
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
        std::string_view key(it->name.GetString(), it->name.GetStringLength());
        const auto& value = it->value;
        if (key == "answer") {
            // The type test must come first: RapidJSON's string accessors require a string value.
            if (!value.IsString() || value.GetStringLength() == 0 || value.GetStringLength() > SimLimits::kMaxNameBytes)
                return Fail(where + ".answer must be a method name (a text of 1 to " +
                            std::to_string(SimLimits::kMaxNameBytes) + " bytes)");
            a.answer.assign(value.GetString(), value.GetStringLength());
            named = true;
        } else if (key == "param") {
            if (!value.IsString()) return Fail(where + ".param must be a text");
            a.param.assign(value.GetString(), value.GetStringLength());
        } else if (key == "frames") {
            // IsInt rejects fractions, numbers written like 2.0 and values beyond int, so GetInt
            // is reached only when it can represent the number.
            if (!value.IsInt() || value.GetInt() < 0 || value.GetInt() > SimLimits::kMaxFrames)
                return Fail(where + ".frames must be a whole number from 0 to " + std::to_string(SimLimits::kMaxFrames));
            a.frames = value.GetInt();
        } else {
            return Fail(where + " has the unknown key " + Quoted(key) + " (known: answer, param, frames)");
        }
    }
    if (!named) return Fail(where + " has no \"answer\"");
    return a;
}

}  // namespace

Result<SimScript> SdkSimulator::ParseScript(std::string_view text, std::string_view what) {
    const std::string prefix(what);
    // Load makes the same check before reading; this one covers text handed in directly and comes
    // before any parsing work.
    if (text.size() > SimLimits::kMaxFileBytes)
        return Fail(prefix + ": " + std::to_string(text.size()) + " bytes, more than the " +
                    std::to_string(SimLimits::kMaxFileBytes) + " a simulator file may hold");
    rapidjson::Document doc;
    size_t offset = 0;
    // The parser reports a byte offset, which is turned into a line and column so that the
    // script's writer can find the mistake.
    if (auto parsed = Json::ParseWithOffset(doc, text, offset, SimLimits::kMaxDepth); !parsed) {
        Json::TextPosition at = Json::PositionAt(text, offset);
        return Fail(prefix + ": line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                    parsed.Error());
    }
    if (!doc.IsObject()) return Fail(prefix + ": the top level must be an object mapping Java method names to answers");
    if (doc.MemberCount() > SimLimits::kMaxMethods)
        return Fail(prefix + ": " + std::to_string(doc.MemberCount()) + " methods, more than " +
                    std::to_string(SimLimits::kMaxMethods));
    SimScript script;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        std::string method(it->name.GetString(), it->name.GetStringLength());
        const std::string where = prefix + ": " + Quoted(method);
        if (method.empty() || method.size() > SimLimits::kMaxNameBytes)
            return Fail(where + " is not a method name (1 to " + std::to_string(SimLimits::kMaxNameBytes) + " bytes)");
        // RapidJSON objects can hold repeated keys, and emplace alone would not report the repeat.
        if (script.contains(method)) return Fail(where + " is given twice");
        const auto& list = it->value;
        if (!list.IsArray()) return Fail(where + " must be an array of answers");
        if (list.Size() > SimLimits::kMaxAnswersPerMethod)
            return Fail(where + " has " + std::to_string(list.Size()) + " answers, more than " +
                        std::to_string(SimLimits::kMaxAnswersPerMethod));
        std::vector<SimAnswer> answers;
        for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
            // The index goes into the location, so an error in the second answer of login reads
            // "login"[1].frames, after the file name.
            auto answer = ReadAnswer(list[i], where + "[" + std::to_string(i) + "]");
            if (!answer) return Fail(answer.Error());
            answers.push_back(std::move(*answer));
        }
        script.emplace(std::move(method), std::move(answers));
    }
    return script;
}

Result<std::shared_ptr<SdkSimulator>> SdkSimulator::Load(const std::string& path, std::string helperClass) {
    const std::string what = "SDK simulator file '" + path + "'";
    std::error_code ec;
    // The error_code overload turns a missing or unreadable file into a failed Result instead of
    // an exception.
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return Fail(what + ": " + ec.message());
    if (size > SimLimits::kMaxFileBytes)
        return Fail(what + ": " + std::to_string(size) + " bytes, more than the " +
                    std::to_string(SimLimits::kMaxFileBytes) + " a simulator file may hold");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(what + ": cannot be opened");
    std::string text;
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The file may have shrunk since its size was taken; cutting to the bytes actually read keeps
    // padding zeros away from the parser. If it grew, only the measured size is read, so the limit
    // still holds.
    text.resize(static_cast<size_t>(in.gcount()));
    auto script = ParseScript(text, what);
    if (!script) return Fail(script.Error());
    // The simulator must be owned by a shared_ptr, because its methods call shared_from_this to
    // hand themselves out.
    return std::make_shared<SdkSimulator>(std::move(*script), std::move(helperClass));
}

// The later initialisers read the member _helperClass, as the parameter has been moved from by
// then. Members are initialised in declaration order, so it must stay declared before the handles
// built from it. Each handle is created once, which is what makes the pointer comparisons in the
// calls below work.
SdkSimulator::SdkSimulator(SimScript script, std::string helperClass)
    : _script(std::move(script)),
      _helperClass(std::move(helperClass)),
      _helperClassHandle(std::make_shared<SimHandle>("class " + _helperClass)),
      _playerClassHandle(std::make_shared<SimHandle>("class " + std::string(kPlayerClass))),
      _helper(std::make_shared<SimHandle>(SimpleName(_helperClass) + "@sim")),
      _activity(std::make_shared<SimHandle>("activity@sim")) {}

Result<JavaClass> SdkSimulator::FindClass(std::string_view qualifiedName) {
    if (qualifiedName == _helperClass) return JavaClass(shared_from_this(), _helperClassHandle, _helperClass);
    if (qualifiedName == kPlayerClass) return JavaClass(shared_from_this(), _playerClassHandle, std::string(kPlayerClass));
    return Fail("java.lang.ClassNotFoundException: " + std::string(qualifiedName) + " (not simulated)");
}

Result<JavaValue> SdkSimulator::CallStatic(const JavaClass& cls, std::string_view method, std::span<const JavaValue> args) {
    Debug::Log(CallText(std::string(SimpleName(cls.Name())) + "." + std::string(method), args));
    // The only static call served; getInstance with arguments, or on the player class, fails as an
    // unknown method.
    if (cls.Handle() == _helperClassHandle && method == "getInstance" && args.empty()) {
        Answer(method);
        return JavaValue(JavaObject(shared_from_this(), _helper));
    }
    return NoSuchMethod(cls.Name(), method);
}

Result<JavaValue> SdkSimulator::Call(const JavaObject& obj, std::string_view method, std::span<const JavaValue> args) {
    // Only the helper takes instance calls. One on the activity fails here, before anything is
    // logged.
    if (obj.Handle() != _helper) return NoSuchMethod(obj.Describe(), method);
    Debug::Log(CallText(method, args));
    // The second argument names the object that receives answers. If it is not a text, the earlier
    // receiver stays in force.
    if (method == "initSdk" && args.size() == 2)
        if (const auto* name = std::get_if<std::string>(&args[1])) _receiver = *name;
    // Runs after the receiver is stored, so the answers scripted for initSdk itself already reach
    // the object it has just named.
    Answer(method);
    // Helper methods return null whether or not the script lists them; scripted results arrive
    // later as messages.
    return JavaValue();
}

Result<JavaValue> SdkSimulator::GetStatic(const JavaClass& cls, std::string_view field) {
    if (cls.Handle() == _playerClassHandle && field == "currentActivity")
        return JavaValue(JavaObject(shared_from_this(), _activity));
    return Fail("java.lang.NoSuchFieldError: " + cls.Name() + "." + std::string(field));
}

Result<JavaObject> SdkSimulator::New(const JavaClass& cls, std::span<const JavaValue>) {
    return Fail("java.lang.InstantiationException: " + cls.Name() + " is not simulated");
}

// Posts every answer listed for the method, each with its own frame count. A method without an
// entry stays silent, and answers due before a receiver is known are dropped with a warning, not
// kept for later.
void SdkSimulator::Answer(std::string_view method) {
    auto it = _script.find(method);
    if (it == _script.end()) return;
    for (const SimAnswer& answer : it->second) {
        if (_receiver.empty()) {
            Debug::LogWarning("[SdkSim] " + std::string(method) + " answers " + answer.answer +
                              ", but no initSdk named the receiving object yet: dropped");
            continue;
        }
        // Receiver and answer are passed by value, so a later initSdk does not redirect what is
        // already queued, and the script stays unchanged for the next call.
        Deliver(_receiver, answer);
    }
}

}  // namespace Engine::Java
