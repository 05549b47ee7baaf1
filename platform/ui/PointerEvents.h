#pragma once
// Pointer events: the host feeds raw pointer input (screen pixels, origin bottom-left); the UI
// system hit-tests graphics front to back in the input stage and sends each event to the first
// handler of it on the hit object or its parents. Handlers may destroy anything, themselves too.
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/engine/Delegate.h"
#include "platform/engine/GameObject.h"

namespace Engine {

struct PointerEventData {
    int pointerId = 0;
    glm::vec2 position{0, 0};
    glm::vec2 delta{0, 0};
    glm::vec2 pressPosition{0, 0};
    double pressTime = 0;         // unscaled time of the press
    int clickCount = 0;
    bool dragging = false;
    bool eligibleForClick = false;
    Ref<GameObject> pointerEnter;    // the object under the pointer
    Ref<GameObject> pointerPress;    // the object that took the press
    Ref<GameObject> pointerDrag;     // the object that takes the drag
    Ref<GameObject> rawPointerPress; // the hit object at the press, handler or not
};

// Interfaces a component implements to get the event.
struct IPointerEnterHandler { virtual void OnPointerEnter(PointerEventData&) = 0; virtual ~IPointerEnterHandler() = default; };
struct IPointerExitHandler { virtual void OnPointerExit(PointerEventData&) = 0; virtual ~IPointerExitHandler() = default; };
struct IPointerDownHandler { virtual void OnPointerDown(PointerEventData&) = 0; virtual ~IPointerDownHandler() = default; };
struct IPointerUpHandler { virtual void OnPointerUp(PointerEventData&) = 0; virtual ~IPointerUpHandler() = default; };
struct IPointerClickHandler { virtual void OnPointerClick(PointerEventData&) = 0; virtual ~IPointerClickHandler() = default; };
struct IBeginDragHandler { virtual void OnBeginDrag(PointerEventData&) = 0; virtual ~IBeginDragHandler() = default; };
struct IDragHandler { virtual void OnDrag(PointerEventData&) = 0; virtual ~IDragHandler() = default; };
struct IEndDragHandler { virtual void OnEndDrag(PointerEventData&) = 0; virtual ~IEndDragHandler() = default; };
// Sent once when a press is held in place for PointerInput::longPressSeconds.
struct ILongPressHandler { virtual void OnLongPress(PointerEventData&) = 0; virtual ~ILongPressHandler() = default; };

enum class PointerEventKind { Enter, Exit, Down, Up, Click, BeginDrag, Drag, EndDrag, LongPress };

// A component that turns every pointer event on its object into a multicast event (scripts use it).
class PointerEvents final : public Behaviour,
                            public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                            public IPointerUpHandler, public IPointerClickHandler, public IBeginDragHandler,
                            public IDragHandler, public IEndDragHandler, public ILongPressHandler {
public:
    std::string_view TypeName() const override { return "Engine.UI.PointerEvents"; }
    Event<PointerEventKind, PointerEventData&> onEvent;

    void OnPointerEnter(PointerEventData& e) override { Send(PointerEventKind::Enter, e); }
    void OnPointerExit(PointerEventData& e) override { Send(PointerEventKind::Exit, e); }
    void OnPointerDown(PointerEventData& e) override { Send(PointerEventKind::Down, e); }
    void OnPointerUp(PointerEventData& e) override { Send(PointerEventKind::Up, e); }
    void OnPointerClick(PointerEventData& e) override { Send(PointerEventKind::Click, e); }
    void OnBeginDrag(PointerEventData& e) override { Send(PointerEventKind::BeginDrag, e); }
    void OnDrag(PointerEventData& e) override { Send(PointerEventKind::Drag, e); }
    void OnEndDrag(PointerEventData& e) override { Send(PointerEventKind::EndDrag, e); }
    void OnLongPress(PointerEventData& e) override { Send(PointerEventKind::LongPress, e); }

private:
    void Send(PointerEventKind k, PointerEventData& e);
};

// Raw pointer input, queued by the host and consumed in the input stage.
class PointerInput {
public:
    static void Down(const glm::vec2& screenPosition, int pointerId = 0);
    static void Move(const glm::vec2& screenPosition, int pointerId = 0);
    static void Up(const glm::vec2& screenPosition, int pointerId = 0);
    // Runs the queued input now (the input stage calls it; tests may too).
    static void Process();
    static void Clear();
    // Events are queued or a press is held (a long press may be due).
    static bool HasWork();
    // Pointers held down now (a pointer being released no longer counts when its click is sent).
    static int PressedCount();
    static inline double longPressSeconds = 0.5;
    static inline float dragThreshold = 10;  // pixels
    // Sees every raw event as it is fed (phase 0 down, 1 move, 2 up), before the canvas does: the
    // debug GUI reads the pointer here.
    static inline std::function<void(const glm::vec2& screenPosition, int pointerId, int phase)> RawObserver;
    // Something drawn over the canvas (the debug GUI's panels) covers this point: the canvas gets
    // no hit there, so a press on a panel never reaches what lies under it.
    static inline std::function<bool(const glm::vec2& screenPosition)> Covered;
    // The pointer's state between events (position, what it entered, pressed, drags).
    static const PointerEventData* State(int pointerId);
    // Whether the pointer is held down (pressed and not yet released), as of the last input stage.
    static bool IsPressed(int pointerId = 0);
};

// Sends one event to the first component on `target` or its parents that handles it; returns the
// object that handled it (null when none did or when it was destroyed doing so).
GameObject* ExecutePointerEvent(GameObject* target, PointerEventKind kind, PointerEventData& data);
// The object that would get `kind` from `target` (itself or a parent), null when none.
GameObject* PointerEventHandler(GameObject* target, PointerEventKind kind);

}  // namespace Engine
