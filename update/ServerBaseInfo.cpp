/*
 * Turns the login answer into a ServerBaseInfo and derives the resource addresses from it.
 * FromJson fails only for text that does not parse or is not an object; single fields are optional
 * and keep their defaults when absent or of another type. VersionUrl builds on ResCdnUrl, so both
 * follow the same resUrl.
 */
#include "update/ServerBaseInfo.h"

#include <rapidjson/document.h>

#include "platform/engine/BoundedJson.h"
#include "resources/paths/ResourceConfig.h"

namespace Kelo {

namespace {

// The length is passed along so that text with an embedded zero character is copied whole.
void ReadText(const rapidjson::Value& obj, const char* key, std::string& out) {
    auto it = obj.FindMember(key);
    if (it != obj.MemberEnd() && it->value.IsString()) out.assign(it->value.GetString(), it->value.GetStringLength());
}

// A quoted "1", a fraction or a number beyond 32 bits is not an int and leaves the default.
void ReadInt(const rapidjson::Value& obj, const char* key, int32_t& out) {
    auto it = obj.FindMember(key);
    if (it != obj.MemberEnd() && it->value.IsInt()) out = it->value.GetInt();
}

void ReadBool(const rapidjson::Value& obj, const char* key, bool& out) {
    auto it = obj.FindMember(key);
    if (it != obj.MemberEnd() && it->value.IsBool()) out = it->value.GetBool();
}

}  // namespace

// Adds the slash only where it is missing: "res" and "res/" both give "res/", then the target name
// and a closing slash, so callers can append a file name directly.
std::string ServerBaseInfo::ResCdnUrl() const {
    std::string out = resUrl;
    if (out.empty() || out.back() != '/') out += '/';
    out += ResourceConfig::TargetName();
    out += '/';
    return out;
}

// With apkResVersion "1.2" the file name is version_1.2.txt; this field is used whatever the
// target.
std::string ServerBaseInfo::VersionUrl() const { return ResCdnUrl() + "version_" + apkResVersion + ".txt"; }

std::string ServerBaseInfo::ToString() const {
    std::string out;
    auto line = [&](const char* name, const std::string& value) {
        // The break goes before each line but the first, so the text has no trailing one.
        if (!out.empty()) out += '\n';
        out += name;
        out += " : ";
        out += value;
    };
    line("loginUrl", loginUrl);
    line("resUrl", resUrl);
    line("apkUrl", apkUrl);
    line("iosUrl", iosUrl);
    line("apkBaseVersion", apkBaseVersion);
    line("iosBaseVersion", iosBaseVersion);
    line("apkResVersion", apkResVersion);
    line("iosResVersion", iosResVersion);
    line("apkResForceUpdate", apkResForceUpdate);
    line("iosResForceUpdate", iosResForceUpdate);
    line("lineSwitch", std::to_string(lineSwitch));
    return out;
}

Engine::Result<ServerBaseInfo> ServerBaseInfo::FromJson(std::string_view json) {
    rapidjson::Document doc;
    if (auto parsed = Engine::Json::Parse(doc, json, "login information"); !parsed) return Engine::Fail(parsed.Error());
    if (!doc.IsObject()) return Engine::Fail("login information is not a JSON object");

    ServerBaseInfo info;
    // Read as unsigned 64-bit, so a negative number is ignored and the default stays.
    if (auto it = doc.FindMember("lineSwitch"); it != doc.MemberEnd() && it->value.IsUint64())
        info.lineSwitch = it->value.GetUint64();
    ReadText(doc, "loginUrl", info.loginUrl);
    ReadText(doc, "resUrl", info.resUrl);
    ReadText(doc, "apkUrl", info.apkUrl);
    ReadText(doc, "iosUrl", info.iosUrl);
    ReadText(doc, "apkBaseVersion", info.apkBaseVersion);
    ReadText(doc, "iosBaseVersion", info.iosBaseVersion);
    ReadText(doc, "apkResVersion", info.apkResVersion);
    ReadText(doc, "iosResVersion", info.iosResVersion);
    ReadText(doc, "apkResForceUpdate", info.apkResForceUpdate);
    ReadText(doc, "iosResForceUpdate", info.iosResForceUpdate);
    ReadInt(doc, "isJump", info.isJump);
    ReadText(doc, "url", info.url);
    ReadText(doc, "pf", info.pf);
    ReadText(doc, "gv", info.gv);
    ReadInt(doc, "frontWhite", info.frontWhite);
    ReadBool(doc, "isInWhiteList", info.isInWhiteList);
    // The nested values are read only from an object; any other type leaves the whole group at its
    // defaults.
    if (auto it = doc.FindMember("statInfo"); it != doc.MemberEnd() && it->value.IsObject()) {
        ReadInt(it->value, "open", info.statInfo.open);
        ReadInt(it->value, "appId", info.statInfo.appId);
        ReadText(it->value, "jsUrl", info.statInfo.jsUrl);
        ReadText(it->value, "baseUrl", info.statInfo.baseUrl);
    }
    return info;
}

}  // namespace Kelo
