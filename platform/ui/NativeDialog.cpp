/*
 * Asks a two-button question through the installed backend, or answers it from a list of presets
 * when there is none. Show wraps the caller's answer so that it is logged and delivered once on
 * either path. Backend, presets and question count share one static state.
 */
#include "platform/ui/NativeDialog.h"

#include <algorithm>
#include <memory>

#include "platform/engine/Debug.h"
#include "platform/engine/MainThreadQueue.h"

namespace Engine {

namespace {
struct State {
    NativeDialog::Backend backend;
    // Never empty, here or after SetPresets: TakePreset subtracts one from the size, which would
    // wrap around at zero.
    std::vector<bool> presets{true};
    size_t next = 0;
    int questions = 0;
};
State& S() {
    static State s;
    return s;
}
std::string Describe(const NativeDialog::Request& r) {
    return "\"" + r.title + "\": \"" + r.message + "\" [" + r.positive + " / " + r.negative + "]";
}
}  // namespace

void NativeDialog::Show(const Request& request, Answer answer) {
    ++S().questions;
    Debug::Log("[NativeDialog] Question " + Describe(request));
    // the answer is logged before the caller hears it, whichever backend gave it
    auto once = std::make_shared<bool>(false);
    // Copies of a std::function copy its captures, so the flag is shared through a pointer and a
    // second call does nothing.
    Answer logged = [request, answer = std::move(answer), once](bool ok) {
        if (*once) return;
        *once = true;
        Debug::Log("[NativeDialog] Answer " + std::string(ok ? request.positive : request.negative) + " to \"" +
                   request.title + "\"");
        if (answer) answer(ok);
    };
    if (S().backend) {
        S().backend(request, std::move(logged));
        return;
    }
    // headless: answered on the next drain of the main-thread queue, as a real dialog would be
    bool ok = TakePreset();
    MainThreadQueue::Post([logged = std::move(logged), ok] { logged(ok); });
}

void NativeDialog::SetBackend(Backend backend) { S().backend = std::move(backend); }
void NativeDialog::SetPresets(std::vector<bool> answers) {
    if (answers.empty()) answers.push_back(true);
    S().presets = std::move(answers);
    S().next = 0;
}
bool NativeDialog::TakePreset() {
    auto& s = S();
    // Past the end the last preset repeats: {true, false} answers true, false, false.
    bool ok = s.presets[std::min(s.next, s.presets.size() - 1)];
    if (s.next < s.presets.size()) ++s.next;
    return ok;
}
int NativeDialog::QuestionCount() { return S().questions; }

}  // namespace Engine
