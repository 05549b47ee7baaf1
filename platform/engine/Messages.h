#pragma once
// Named messages with one text to a scene object found by name: how code outside the engine's
// objects (a platform SDK's Java helper, a simulator of it) answers into the scene. A component
// takes messages by deriving from MessageReceiver and naming the methods it has.
#include <string>
#include <string_view>

namespace Engine {

class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    // Runs `method` with `text` and answers true, or answers false when this has no such method.
    // Main thread.
    virtual bool ReceiveMessage(std::string_view method, const std::string& text) = 0;
};

// Any thread: queues the delivery; it runs on the main thread at the next drain of the
// main-thread queue, never inside the caller.
void SendMessage(std::string objectName, std::string method, std::string text);

// Main thread, now: finds the active object named `objectName` and runs `method` on each of its
// receivers that has it, in component order, stopping should one destroy the object. A missing
// object or a method no receiver has is logged as a warning and the message dropped. True when
// some receiver ran it.
bool DeliverMessage(std::string_view objectName, std::string_view method, const std::string& text);

}  // namespace Engine
