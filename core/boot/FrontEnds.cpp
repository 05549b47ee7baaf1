/*
 * Registers the front-end components under their full names, with readers that copy authored JSON
 * fields into them, and finds scene objects by path. The readers only store the path text;
 * FindScenePath resolves it in a separate call, so a path that matches nothing raises no error
 * while fields are read. A reader returns true to carry on, or false with a message in the error
 * string.
 */
#include "core/boot/FrontEnds.h"

#include <rapidjson/document.h>

#include "core/boot/Launcher.h"
#include "core/boot/LauncherMgr.h"
#include "core/boot/VeskLoader.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Scene.h"

namespace Kelo {

// Objects below `from` win over scene roots. Otherwise "Canvas/Welcome" splits into the root name
// "Canvas" and the rest "Welcome", which is looked up under that root. When several roots share
// the name, the search moves on to the next one if the rest isn't found.
Engine::GameObject* FindScenePath(const Engine::GameObject& from, std::string_view path) {
    if (path.empty()) return nullptr;
    if (auto* below = from.FindChild(path)) return below;
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    // Without the npos test, npos + 1 would wrap to 0 and a path with no slash would be searched
    // for again beneath its own root.
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    for (Engine::Scene* scene : Engine::SceneManager::LoadedScenes())
        for (Engine::GameObject* root : scene->GetRootGameObjects()) {
            if (root->Name() != first) continue;
            if (rest.empty()) return root;
            if (auto* found = root->FindChild(rest)) return found;
        }
    return nullptr;
}

bool ReadObjectPath(const Engine::JsonValue& fields, const char* name, std::string& out, std::string& error) {
    auto it = fields.FindMember(name);
    // A missing or null field counts as success and leaves `out` as it was, so the component keeps
    // its default.
    if (it == fields.MemberEnd() || it->value.IsNull()) return true;
    if (!it->value.IsString()) {
        error = std::string("field '") + name + "' must be the path of a scene object";
        return false;
    }
    out = it->value.GetString();
    return true;
}

bool ReadObjectPaths(const Engine::JsonValue& fields, const char* name, std::vector<std::string>& out, std::string& error) {
    auto it = fields.FindMember(name);
    // Only a missing field keeps the current list; unlike in ReadObjectPath, null is an error here
    // because it is not an array.
    if (it == fields.MemberEnd()) return true;
    if (!it->value.IsArray()) {
        error = std::string("field '") + name + "' must be a list of scene object paths";
        return false;
    }
    out.clear();
    for (const auto& v : it->value.GetArray()) {
        // Null keeps its place as an empty text, so positions match the authored list: ["A", null,
        // "B"] gives "A", "", "B". FindScenePath answers null for the empty one.
        if (v.IsNull()) out.emplace_back();
        else if (v.IsString()) out.emplace_back(v.GetString());
        else {
            error = std::string("field '") + name + "' must hold paths or null";
            return false;
        }
    }
    return true;
}

void RegisterFrontEnds() {
    using Engine::ComponentRegistry;
    ComponentRegistry::Register<Welcome>(std::string(Welcome::kFullName));
    ComponentRegistry::Register<Launcher>(std::string(Launcher::kFullName),
                                          [](Engine::Component& c, const Engine::JsonValue& f, std::string& e) {
                                              auto& l = static_cast<Launcher&>(c);
                                              // The && chain stops at the first field that fails,
                                              // so the error string describes that field; fields
                                              // read before it stay set.
                                              return ReadObjectPaths(f, "Splashes", l.splashPaths, e) &&
                                                     ReadObjectPath(f, "WelcomePrefab", l.welcomePath, e) &&
                                                     ReadObjectPath(f, "appLoader", l.appLoaderPath, e);
                                          });
    ComponentRegistry::Register<LauncherMgr>(std::string(LauncherMgr::kFullName),
                                             [](Engine::Component& c, const Engine::JsonValue& f, std::string& e) {
                                                 auto& l = static_cast<LauncherMgr&>(c);
                                                 return ReadObjectPath(f, "txt", l.txtPath, e) &&
                                                        ReadObjectPath(f, "patherObj", l.patherObjPath, e) &&
                                                        ReadObjectPath(f, "patcher", l.patcherPath, e);
                                             });
    // The leading :: picks the global Launcher; inside this namespace the plain name means the one
    // registered above.
    ComponentRegistry::Register<::Launcher>(std::string(::Launcher::kFullName),
                                            [](Engine::Component& c, const Engine::JsonValue& f, std::string& e) {
                                                return ReadObjectPath(f, "m_Canvas", static_cast<::Launcher&>(c).canvasPath, e);
                                            });
    ComponentRegistry::Register<VeskLoader>(std::string(VeskLoader::kFullName),
                                            [](Engine::Component& c, const Engine::JsonValue& f, std::string& e) {
                                                auto& l = static_cast<VeskLoader&>(c);
                                                // Unlike an object path, a text field that is
                                                // present must be a string, so null is refused; a
                                                // missing one keeps the default.
                                                auto text = [&f, &e](const char* n, std::string& out) {
                                                    auto it = f.FindMember(n);
                                                    if (it == f.MemberEnd()) return true;
                                                    if (!it->value.IsString()) {
                                                        e = std::string("field '") + n + "' must be a text";
                                                        return false;
                                                    }
                                                    out = it->value.GetString();
                                                    return true;
                                                };
                                                return text("GameScenePath", l.GameScenePath) &&
                                                       text("BGImagePath", l.BGImagePath) &&
                                                       ReadObjectPath(f, "Progress", l.progressPath, e);
                                            });
}

}  // namespace Kelo
