/*
 * Turns engine callbacks into text entries of the form id:call, collected in a single list for all
 * instances. Tests clear the list, run frames and compare it, so the order between different
 * objects is visible too.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/engine/GameObject.h"

// A behaviour that writes each lifecycle call into a shared list, so a test compares the whole order.
struct Recorder : Engine::Behaviour {
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    // Read at the time of each call. On an active object Awake and OnEnable run inside
    // AddComponent, so an id set afterwards misses them.
    std::string id = "r";
    void Note(const std::string& what) { Log().push_back(id + ":" + what); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    // Opt-in, because the number of fixed steps varies with the frame length.
    bool recordFixed = false;
    void FixedUpdate() override { if (recordFixed) Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnWillRenderObject() override { Note("Render"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationFocus(bool f) override { Note(f ? "Focus" : "Blur"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Note("Quit"); }
    void CopyAuthoredFields(const Engine::Component& src) override {
        // The apostrophe marks a copy; copying "tpl" gives "tpl'". Other component types are
        // ignored.
        if (auto* r = dynamic_cast<const Recorder*>(&src)) id = r->id + "'";
    }
};
