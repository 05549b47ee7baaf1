/*
 * Keeps the active scene, the scene of surviving objects and at most one pending switch in a
 * single shared state. A load request only resolves its target to a builder and stores it as
 * pending. ApplyPendingLoad later tears the old scene down, installs and fills the new one, raises
 * the loaded event and then completes the waiting operations. Callbacks may request another scene
 * at any of these steps, so the order in which the pending slot is emptied and read matters.
 */
#include "platform/engine/Scene.h"

#include <map>

#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneAccess.h"
#include "platform/engine/detail/World.h"

namespace Engine {

namespace {
struct Registered {
    std::string name;
    SceneBuilder builder;
};
// The builder is copied in when the request is made, so registering the scene again does not
// change a switch already pending. The list of operations gathers the asynchronous requests merged
// into this switch.
struct PendingLoad {
    int buildIndex = -1;
    std::string name;
    SceneBuilder builder;
    std::vector<std::shared_ptr<SceneLoadOperation>> ops;
};
struct SceneState {
    std::map<int, Registered> byIndex;
    std::function<SceneBuilder(std::string_view)> source;
    std::unique_ptr<Scene> active = std::make_unique<Scene>("", -1);
    std::unique_ptr<Scene> keep = std::make_unique<Scene>("DontDestroyOnLoad", -1);
    std::unique_ptr<PendingLoad> pending;
    Event<Scene&> loaded;
};
SceneState& S() {
    static SceneState s;
    return s;
}

// A snapshot, because destroying an object alters the scene's root list while the caller walks it.
std::vector<Ref<GameObject>> RootRefs(const Scene& scene) {
    std::vector<Ref<GameObject>> roots;
    for (size_t i = 0; i < scene.rootCount(); ++i) roots.emplace_back(&scene.Root(i));
    return roots;
}

void DestroyAllRoots(Scene& scene) {
    KeepAlive keep;
    // In scene order; destruction may re-parent objects to the root (managers detaching), so
    // repeat, bounded.
    constexpr int kRounds = 1000;
    // Each round works on a fresh snapshot; roots added during one round are picked up by the
    // next.
    for (int round = 0; round < kRounds && scene.rootCount() > 0; ++round)
        for (auto& r : RootRefs(scene)) DestroyImmediate(r);
    if (scene.rootCount() == 0) return;
    // a scene left holding objects would free them with no teardown at all
    auto left = RootRefs(scene);
    Debug::LogError("Scene '" + scene.name() + "' kept making root objects for " + std::to_string(kRounds) +
                    " rounds while it was torn down; " + std::to_string(left.size()) + " left removed without callbacks");
    for (auto& r : left)
        if (r) detail::DiscardWithoutCallbacks(*r);
}

// A non-negative index decides alone and the name is ignored. Otherwise registered names are
// searched in index order, so of two scenes with the same name under 2 and 5, the one under 2 is
// taken. The source is asked last; an empty builder from it means not found, and its scenes carry
// index -1.
bool Resolve(int index, std::string_view name, PendingLoad& out) {
    auto& s = S();
    if (index >= 0) {
        auto it = s.byIndex.find(index);
        if (it == s.byIndex.end()) return false;
        out.buildIndex = index;
        out.name = it->second.name;
        out.builder = it->second.builder;
        return true;
    }
    for (auto& [i, r] : s.byIndex)
        if (r.name == name) {
            out.buildIndex = i;
            out.name = r.name;
            out.builder = r.builder;
            return true;
        }
    if (s.source) {
        if (auto b = s.source(name)) {
            out.buildIndex = -1;
            out.name = std::string(name);
            out.builder = std::move(b);
            return true;
        }
    }
    return false;
}

std::shared_ptr<SceneLoadOperation> Request(int index, std::string_view name, bool async) {
    auto& s = S();
    auto op = async ? std::make_shared<SceneLoadOperation>(index >= 0 ? std::to_string(index) : std::string(name)) : nullptr;
    auto load = std::make_unique<PendingLoad>();
    if (!Resolve(index, name, *load)) {
        std::string what = index >= 0 ? "build index " + std::to_string(index) : "'" + std::string(name) + "'";
        Debug::LogError("Scene " + what + " couldn't be loaded because it has not been added to the build settings or no bundle holds it");
        // Completion goes through the queue instead of happening here, so that the caller can
        // receive the operation before it finishes. A pending switch from an earlier request stays
        // in place.
        if (op) MainThreadQueue::Post([op, what] { op->Finish(false, "Scene " + what + " is not in the build"); });
        return op;
    }
    // A later request replaces an earlier one of the same frame; both operations complete.
    if (s.pending) load->ops = std::move(s.pending->ops);
    // Added behind the operations taken over from the replaced request, so they complete in the
    // order they were requested.
    if (op) load->ops.push_back(op);
    s.pending = std::move(load);
    return op;
}
}  // namespace

Scene::Scene(std::string name, int buildIndex) : _name(std::move(name)), _buildIndex(buildIndex) {}
// Runs the teardown while the root list still exists; simply freeing the list would skip it.
Scene::~Scene() { DestroyAllRoots(*this); }

// Objects already marked destroyed are left out, so the result can be shorter than rootCount().
// The scene keeps ownership of the pointers.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    out.reserve(_roots.size());
    for (auto& r : _roots)
        if (!r->IsDestroyed()) out.push_back(r.get());
    return out;
}

// Registering an index a second time replaces the earlier entry.
void SceneManager::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
    S().byIndex[buildIndex] = Registered{std::move(name), std::move(builder)};
}

void SceneManager::SetSceneSource(std::function<SceneBuilder(std::string_view)> source) { S().source = std::move(source); }

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(S().byIndex.size()); }

bool SceneManager::LoadScene(int buildIndex) {
    Request(buildIndex, {}, false);
    return S().pending != nullptr;
}

bool SceneManager::LoadScene(std::string_view name) {
    Request(-1, name, false);
    return S().pending != nullptr;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string_view name) { return Request(-1, name, true); }
std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(int buildIndex) { return Request(buildIndex, {}, true); }

// The reference holds only until the next switch or Reset, which put a new Scene object here. The
// survivors' scene object is never replaced.
Scene& SceneManager::GetActiveScene() { return *S().active; }
Scene& SceneManager::DontDestroyOnLoadScene() { return *S().keep; }

std::vector<Scene*> SceneManager::LoadedScenes() { return {S().active.get(), S().keep.get()}; }

Event<Scene&>& SceneManager::SceneLoaded() { return S().loaded; }

void SceneManager::ApplyPendingLoad() {
    auto& s = S();
    if (!s.pending) return;
    KeepAlive keep;
    // Emptying the slot before the teardown lets the check below tell a request made by a
    // destroyed object from the one being performed.
    auto load = std::move(s.pending);
    DestroyAllRoots(*s.active);
    // a scene switch asked for while the old scene was torn down wins over this one
    if (s.pending) {
        // The operations move to the newer request and complete with it. Until the next call the
        // old scene, now without roots, stays active.
        for (auto& op : load->ops) s.pending->ops.push_back(op);
        return;
    }
    // Installed before the builder runs, so GetActiveScene() already returns the new scene inside
    // the builder and the loaded handlers. A load they request fills the empty slot and waits for
    // the next call.
    s.active = std::make_unique<Scene>(load->name, load->buildIndex);
    if (load->builder) detail::Call("a scene builder", [&] { load->builder(*s.active); });
    s.loaded.InvokeEach([](auto&& call) { detail::Call("a scene-loaded handler", call); }, *s.active);
    // Last, so that code waiting on an operation finds the scene built and the loaded handlers
    // already called. Operations of replaced requests finish here too.
    for (auto& op : load->ops) detail::Call("a scene load's completion", [&op] { op->Finish(true); });
}

void SceneManager::Reset(bool keepRegistrations) {
    KeepAlive keep;
    auto& s = S();
    DestroyAllRoots(*s.active);
    DestroyAllRoots(*s.keep);
    // Tearing down the survivors may have put new objects into the active scene, so it is emptied
    // again.
    DestroyAllRoots(*s.active);
    s.pending.reset();  // after the teardown: an OnDestroy may have asked for a scene
    s.active = std::make_unique<Scene>("", -1);
    // When registrations are kept, the scene source and the loaded handlers stay as well.
    if (!keepRegistrations) {
        s.byIndex.clear();
        s.source = nullptr;
        s.loaded.Clear();
    }
}

}  // namespace Engine
