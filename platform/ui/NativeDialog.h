#pragma once
// The platform's native two-button dialog. What shows it is a pluggable backend: a window
// build puts up a real message box, a headless run answers from a preset (see SetPreset). Every
// question and its answer is written to the log, so an unattended run never waits unseen.
// Main thread only; the answer may come on a later frame.
#include <functional>
#include <string>
#include <vector>

namespace Engine {

class NativeDialog {
public:
    struct Request {
        std::string title;
        std::string message;
        std::string positive;  // label of the button that answers true
        std::string negative;  // label of the button that answers false
    };
    using Answer = std::function<void(bool ok)>;
    using Backend = std::function<void(const Request&, Answer)>;

    // Shows the dialog; `answer` is called once, on the main thread.
    static void Show(const Request& request, Answer answer);
    // Replaces the backend; an empty one restores the headless preset.
    static void SetBackend(Backend backend);
    // The headless answers, in the order the questions come; the last one answers every later
    // question (true: the positive button). Default: always true.
    static void SetPresets(std::vector<bool> answers);
    // The next headless answer (also used for the content's own dialogs).
    static bool TakePreset();
    // Questions asked so far in this process (diagnostics, tests).
    static int QuestionCount();
};

}  // namespace Engine
