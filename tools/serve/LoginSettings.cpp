/*
 * Prepares the login answer once from a settings file and then serves it, after a set number of
 * redirects if the file asks for them. Read checks the file and stores the finished text;
 * LoginAnswer picks between that text and a redirect for each request and changes nothing.
 */
#include "tools/serve/LoginSettings.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <iterator>

#include "platform/engine/BoundedJson.h"

namespace KeloServe {

namespace {

std::string Compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

}  // namespace

Engine::Result<LoginSettings> LoginSettings::Read(const std::filesystem::path& file, std::string_view selfUrl) {
    const std::string name = "login settings '" + file.string() + "'";
    std::ifstream in(file, std::ios::binary);
    if (!in) return Engine::Fail(name + ": cannot be read");
    std::string text;
    // One byte over the limit: a file of exactly the limit passes, and a longer one shows itself
    // without being read whole.
    text.resize(kMaxSettingsBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxSettingsBytes)
        return Engine::Fail(name + ": larger than " + std::to_string(kMaxSettingsBytes) + " bytes");

    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, text, name, 16); !parsed) return Engine::Fail(parsed.Error());
    if (!doc.IsObject()) return Engine::Fail(name + ": not a JSON object");

    LoginSettings settings;
    if (auto it = doc.FindMember("jumps"); it != doc.MemberEnd()) {
        if (!it->value.IsInt() || it->value.GetInt() < 0 || it->value.GetInt() > kMaxJumps)
            return Engine::Fail(name + ": \"jumps\" must be an integer from 0 to " + std::to_string(kMaxJumps));
        settings.jumps = it->value.GetInt();
        // Steers this server only, so it is taken out before the rest becomes the answer.
        doc.RemoveMember(it);
    }
    // A "resUrl" in the file wins. The added value points at selfUrl's characters without copying
    // them, which holds because the text is built before this method returns.
    if (!doc.HasMember("resUrl"))
        doc.AddMember("resUrl", rapidjson::Value(selfUrl.data(), static_cast<rapidjson::SizeType>(selfUrl.size()),
                                                 doc.GetAllocator()),
                      doc.GetAllocator());
    settings.answer = Compact(doc);
    return settings;
}

std::string LoginAnswer(const LoginSettings& settings, int hop, std::string_view selfUrl, std::string_view pf,
                        std::string_view gv) {
    // With jumps at 2, hop 0 points to "jump/1", hop 1 to "jump/2", and hop 2 gets the stored
    // answer. With 0 the first request gets it.
    if (hop >= settings.jumps) return settings.answer;
    rapidjson::Document doc(rapidjson::kObjectType);
    // selfUrl must end in a slash, as "jump/" is appended directly.
    const std::string next = std::string(selfUrl) + "jump/" + std::to_string(hop + 1);
    doc.AddMember("isJump", 1, doc.GetAllocator());
    auto& a = doc.GetAllocator();
    doc.AddMember("url", rapidjson::Value(next.c_str(), a), a);
    doc.AddMember("pf", rapidjson::Value(pf.data(), static_cast<rapidjson::SizeType>(pf.size()), a), a);
    doc.AddMember("gv", rapidjson::Value(gv.data(), static_cast<rapidjson::SizeType>(gv.size()), a), a);
    return Compact(doc);
}

}  // namespace KeloServe
