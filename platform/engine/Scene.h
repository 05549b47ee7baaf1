#pragma once
// Scenes own their root objects. Scenes are registered by build index and name; loading one
// replaces the others at the end of the frame, except objects marked to survive.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/AsyncOperation.h"
#include "platform/engine/Delegate.h"

namespace Engine {

class GameObject;

class Scene {
public:
    Scene(std::string name, int buildIndex);
    ~Scene();
    const std::string& name() const { return _name; }
    int buildIndex() const { return _buildIndex; }
    size_t rootCount() const { return _roots.size(); }
    GameObject& Root(size_t i) const { return *_roots[i]; }
    std::vector<GameObject*> GetRootGameObjects() const;

private:
    friend class GameObject;
    friend class SceneManager;
    friend struct SceneAccess;
    std::string _name;
    int _buildIndex;
    std::vector<std::unique_ptr<GameObject>> _roots;
};

using SceneBuilder = std::function<void(Scene&)>;

class SceneLoadOperation final : public AsyncOperation {
public:
    explicit SceneLoadOperation(std::string name) : sceneName(std::move(name)) {}
    std::string sceneName;
    bool succeeded = false;
    std::string error;
    void Finish(bool ok, std::string err = {}) { succeeded = ok; error = std::move(err); Complete(); }
};

class SceneManager {
public:
    // Registers a scene of the build; the builder fills the new scene when it loads.
    static void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
    // Scenes not registered by name are asked of this source (scenes stored in bundles).
    static void SetSceneSource(std::function<SceneBuilder(std::string_view name)> source);
    static int sceneCountInBuildSettings();

    // Single-mode loads, performed at the end of the frame.
    static bool LoadScene(int buildIndex);
    static bool LoadScene(std::string_view name);
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name);
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int buildIndex);

    static Scene& GetActiveScene();
    static Scene& DontDestroyOnLoadScene();
    // Active scene first, then the survivors' scene.
    static std::vector<Scene*> LoadedScenes();

    static Event<Scene&>& SceneLoaded();

    // Player loop: performs a pending switch.
    static void ApplyPendingLoad();
    // Removes every scene, object and registration (engine shutdown and tests).
    static void Reset(bool keepRegistrations);
};

}  // namespace Engine
