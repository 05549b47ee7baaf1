/*
 * Turns raw pointer input into events on game objects. Down, Move and Up only queue; Process later
 * handles each entry by updating the pointer's position and hover and then running the press, drag
 * or release step, and finally checks for long presses. State is kept per pointer id in one static
 * map. Events go to the nearest object, from the hit one upwards, that has a handler for their
 * kind, while hover events go to each object entered or left.
 */
#include "platform/ui/PointerEvents.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>

#include "platform/engine/Debug.h"
#include "platform/engine/Time.h"
#include "platform/ui/UISystem.h"

namespace Engine {

namespace {

// Uses the same filter as SendTo: destroyed components and disabled behaviours do not count, so an
// object found here has a handler that would be called.
template <class I>
I* HandlerOn(GameObject& go) {
    for (size_t i = 0; i < go.ComponentCount(); ++i) {
        Component& c = go.ComponentAt(i);
        if (c.IsDestroyed()) continue;
        auto* b = dynamic_cast<Behaviour*>(&c);
        if (b && !b->isActiveAndEnabled()) continue;
        if (auto* h = dynamic_cast<I*>(&c)) return h;
    }
    return nullptr;
}

bool HasHandler(GameObject& go, PointerEventKind k) {
    switch (k) {
        case PointerEventKind::Enter: return HandlerOn<IPointerEnterHandler>(go);
        case PointerEventKind::Exit: return HandlerOn<IPointerExitHandler>(go);
        case PointerEventKind::Down: return HandlerOn<IPointerDownHandler>(go);
        case PointerEventKind::Up: return HandlerOn<IPointerUpHandler>(go);
        case PointerEventKind::Click: return HandlerOn<IPointerClickHandler>(go);
        case PointerEventKind::BeginDrag: return HandlerOn<IBeginDragHandler>(go);
        case PointerEventKind::Drag: return HandlerOn<IDragHandler>(go);
        case PointerEventKind::EndDrag: return HandlerOn<IEndDragHandler>(go);
        case PointerEventKind::LongPress: return HandlerOn<ILongPressHandler>(go);
    }
    return false;
}

// Calls every handler of `k` on this one object (not its parents).
void SendTo(GameObject& go, PointerEventKind k, PointerEventData& d) {
    KeepAlive keep;
    Ref<GameObject> alive(&go);
    // Handlers found first: the calls may add or remove components.
    std::vector<Ref<Component>> targets;
    for (size_t i = 0; i < go.ComponentCount(); ++i) targets.emplace_back(&go.ComponentAt(i));
    for (auto& ref : targets) {
        // A handler may destroy the object; the components not yet called are then skipped.
        if (!alive || alive->IsBeingDestroyed()) return;
        Component* c = ref.Get();
        if (!c || c->IsDestroyed()) continue;
        auto* b = dynamic_cast<Behaviour*>(c);
        // Checked right before each call, since an earlier handler may have disabled this
        // component.
        if (b && !b->isActiveAndEnabled()) continue;
        try {
            switch (k) {
                case PointerEventKind::Enter: if (auto* h = dynamic_cast<IPointerEnterHandler*>(c)) h->OnPointerEnter(d); break;
                case PointerEventKind::Exit: if (auto* h = dynamic_cast<IPointerExitHandler*>(c)) h->OnPointerExit(d); break;
                case PointerEventKind::Down: if (auto* h = dynamic_cast<IPointerDownHandler*>(c)) h->OnPointerDown(d); break;
                case PointerEventKind::Up: if (auto* h = dynamic_cast<IPointerUpHandler*>(c)) h->OnPointerUp(d); break;
                case PointerEventKind::Click: if (auto* h = dynamic_cast<IPointerClickHandler*>(c)) h->OnPointerClick(d); break;
                case PointerEventKind::BeginDrag: if (auto* h = dynamic_cast<IBeginDragHandler*>(c)) h->OnBeginDrag(d); break;
                case PointerEventKind::Drag: if (auto* h = dynamic_cast<IDragHandler*>(c)) h->OnDrag(d); break;
                case PointerEventKind::EndDrag: if (auto* h = dynamic_cast<IEndDragHandler*>(c)) h->OnEndDrag(d); break;
                case PointerEventKind::LongPress: if (auto* h = dynamic_cast<ILongPressHandler*>(c)) h->OnLongPress(d); break;
            }
        } catch (const std::exception& e) {
            Debug::LogError(std::string("[PointerInput] A pointer handler on '") + (alive ? alive->Name() : "?") +
                            "' failed: " + e.what());
        }
    }
}

// An object whose destruction has begun counts as dead too, so it gets no further events.
bool Alive(GameObject* go) { return go && !go->IsDestroyed() && !go->IsBeingDestroyed(); }

struct Pointer {
    PointerEventData data;
    bool pressed = false;
    bool longPressDone = false;
};

enum class RawKind { Down, Move, Up };
struct RawEvent {
    RawKind kind;
    glm::vec2 position;
    int id;
};

struct InputState {
    std::deque<RawEvent> queue;
    std::map<int, Pointer> pointers;
};
InputState& Inputs() {
    static InputState s;
    return s;
}

// Runs from the object itself up to its root; null gives an empty chain, which is how hovering
// over nothing is expressed.
std::vector<GameObject*> Chain(GameObject* go) {
    std::vector<GameObject*> out;
    for (; go; go = go->parent()) out.push_back(go);
    return out;
}

GameObject* HitObject(const glm::vec2& p) {
    // A covered point counts as hitting nothing, so hover ends there and a press finds no target.
    if (PointerInput::Covered && PointerInput::Covered(p)) return nullptr;
    auto hits = UISystem::RaycastAll(p);
    return hits.empty() ? nullptr : &hits.front()->gameObject();
}

// Exit to the objects the pointer left, enter to those it entered (common ancestors get neither).
void UpdateHover(Pointer& ptr, GameObject* hit) {
    GameObject* old = ptr.data.pointerEnter.Get();
    if (old == hit) return;
    std::vector<Ref<GameObject>> oldChain, newChain;
    for (auto* g : Chain(old)) oldChain.emplace_back(g);
    for (auto* g : Chain(hit)) newChain.emplace_back(g);
    // Set before the calls, so handlers already see the new object. Moving from button A to button
    // B in one panel sends Exit to A and Enter to B, and nothing to the panel.
    ptr.data.pointerEnter = hit;
    for (auto& o : oldChain) {
        GameObject* g = o.Get();
        if (!Alive(g)) continue;
        if (std::any_of(newChain.begin(), newChain.end(), [&](auto& n) { return n.Get() == g; })) continue;
        if (HasHandler(*g, PointerEventKind::Exit)) SendTo(*g, PointerEventKind::Exit, ptr.data);
    }
    // Walked backwards, so Enter goes from the outermost object inwards, while Exit above went
    // from the innermost outwards.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
        GameObject* g = it->Get();
        if (!Alive(g)) continue;
        if (std::any_of(oldChain.begin(), oldChain.end(), [&](auto& n) { return n.Get() == g; })) continue;
        if (HasHandler(*g, PointerEventKind::Enter)) SendTo(*g, PointerEventKind::Enter, ptr.data);
    }
}

void Handle(const RawEvent& e) {
    Pointer& ptr = Inputs().pointers[e.id];
    ptr.data.pointerId = e.id;
    // Measured from this pointer's previous event, so it must be computed before the position is
    // overwritten.
    ptr.data.delta = e.position - ptr.data.position;
    ptr.data.position = e.position;
    GameObject* hit = HitObject(e.position);
    // Every call below may destroy anything: the pointer's objects are Refs, read again after each.
    UpdateHover(ptr, hit);
    // Hover handlers may have destroyed, hidden or moved objects, so the raw pointer from before
    // is not reused.
    hit = HitObject(e.position);
    switch (e.kind) {
        case RawKind::Down: {
            ptr.pressed = true;
            ptr.longPressDone = false;
            ptr.data.pressPosition = e.position;
            ptr.data.pressTime = Time::RealtimeSinceStartup();
            ptr.data.eligibleForClick = true;
            ptr.data.dragging = false;
            // A finger can land far from its last position; that jump is not a movement.
            ptr.data.delta = {0, 0};
            ptr.data.rawPointerPress = hit;
            // The drag target is looked up on its own, so it may be an ancestor of the pressed
            // object, such as a scrolling list around a button.
            ptr.data.pointerDrag = PointerEventHandler(hit, PointerEventKind::Drag);
            GameObject* press = PointerEventHandler(hit, PointerEventKind::Down);
            // An object that handles only clicks still has to be remembered as pressed, or the
            // release could not match it.
            if (!press) press = PointerEventHandler(hit, PointerEventKind::Click);
            ptr.data.pointerPress = press;
            if (press && HasHandler(*press, PointerEventKind::Down)) SendTo(*press, PointerEventKind::Down, ptr.data);
            break;
        }
        case RawKind::Move: {
            // Without a press a move only updates position and hover, which has already happened.
            if (!ptr.pressed) break;
            GameObject* drag = ptr.data.pointerDrag.Get();
            // The distance is taken from the press position, not from the last move, so slow
            // dragging in small steps also reaches the threshold.
            if (!ptr.data.dragging && Alive(drag) &&
                glm::length(e.position - ptr.data.pressPosition) >= PointerInput::dragThreshold) {
                ptr.data.dragging = true;
                // Dragging a list by a button on it must not click the button. If the pressed
                // object is itself the one dragged, the click stays possible.
                if (drag != ptr.data.pointerPress.Get()) ptr.data.eligibleForClick = false;
                ExecutePointerEvent(drag, PointerEventKind::BeginDrag, ptr.data);
            }
            // Read again after BeginDrag, whose handler may have destroyed the target. The move
            // that crosses the threshold sends both BeginDrag and Drag.
            drag = ptr.data.pointerDrag.Get();
            if (ptr.data.dragging && Alive(drag)) ExecutePointerEvent(drag, PointerEventKind::Drag, ptr.data);
            break;
        }
        case RawKind::Up: {
            if (!ptr.pressed) break;
            ptr.pressed = false;
            // Up goes to the object that was pressed, wherever the pointer is released.
            if (GameObject* press = ptr.data.pointerPress.Get(); Alive(press) && HasHandler(*press, PointerEventKind::Up))
                SendTo(*press, PointerEventKind::Up, ptr.data);
            // The Up handler may have changed what lies under the pointer, so the click is judged
            // by a new hit.
            hit = HitObject(e.position);
            GameObject* clickTarget = PointerEventHandler(hit, PointerEventKind::Click);
            GameObject* press = ptr.data.pointerPress.Get();
            // A click needs the release to resolve to the same object as the press; sliding off a
            // button before letting go cancels it.
            if (ptr.data.eligibleForClick && Alive(press) && clickTarget == press) {
                ++ptr.data.clickCount;
                SendTo(*press, PointerEventKind::Click, ptr.data);
            }
            // EndDrag comes last, after Up and Click, and only if BeginDrag's threshold was
            // reached.
            if (ptr.data.dragging) {
                if (GameObject* drag = ptr.data.pointerDrag.Get(); Alive(drag))
                    ExecutePointerEvent(drag, PointerEventKind::EndDrag, ptr.data);
            }
            // The press is forgotten but pointerEnter stays, so hover continues after the release.
            ptr.data.dragging = false;
            ptr.data.pointerPress = nullptr;
            ptr.data.pointerDrag = nullptr;
            ptr.data.rawPointerPress = nullptr;
            break;
        }
    }
}

void CheckLongPress() {
    double now = Time::RealtimeSinceStartup();
    for (auto& [id, ptr] : Inputs().pointers) {
        if (!ptr.pressed || ptr.longPressDone || ptr.data.dragging) continue;
        // Compares the current position, so a pointer held away from where it was pressed does not
        // count as a long press.
        if (glm::length(ptr.data.position - ptr.data.pressPosition) >= PointerInput::dragThreshold) continue;
        if (now - ptr.data.pressTime < PointerInput::longPressSeconds) continue;
        // Set before the handler lookup, so a press without a long-press handler is not searched
        // again each frame.
        ptr.longPressDone = true;
        // Starts at the object actually hit, not at the press target, so a handler between the two
        // is found as well.
        GameObject* target = PointerEventHandler(ptr.data.rawPointerPress.Get(), PointerEventKind::LongPress);
        if (!target) continue;
        // A held press that became a long press is not also a click.
        ptr.data.eligibleForClick = false;
        // The handler gets a copy because it may clear the pointers, which would destroy the entry
        // it was reading.
        PointerEventData copy = ptr.data;
        ExecutePointerEvent(target, PointerEventKind::LongPress, copy);
        return;  // the map may have changed under the call; the rest waits for the next frame
    }
}

}  // namespace

void PointerEvents::Send(PointerEventKind k, PointerEventData& e) {
    onEvent.InvokeEach([this](auto call) {
        // Caught around each single call, so a failing handler is logged and its exception does
        // not leave Send.
        try { call(); } catch (const std::exception& ex) {
            Debug::LogError("[PointerEvents] A handler failed: " + std::string(ex.what()));
        }
    }, k, e);
}

GameObject* PointerEventHandler(GameObject* target, PointerEventKind kind) {
    // The target itself is tried first, then its parents; dead objects are passed over but their
    // parents are still tried.
    for (GameObject* go = target; go; go = go->parent())
        if (Alive(go) && HasHandler(*go, kind)) return go;
    return nullptr;
}

GameObject* ExecutePointerEvent(GameObject* target, PointerEventKind kind, PointerEventData& data) {
    GameObject* h = PointerEventHandler(target, kind);
    if (!h) return nullptr;
    Ref<GameObject> ref(h);
    SendTo(*h, kind, data);
    // The object that handled the event, or null if nobody did or if it was destroyed during the
    // call.
    return Alive(ref.Get()) ? ref.Get() : nullptr;
}

void PointerInput::Down(const glm::vec2& p, int id) {
    // The observer is told when the input arrives, before it is queued and even if it never gets
    // handled; 0 is down, 1 move and 2 up.
    if (RawObserver) RawObserver(p, id, 0);
    Inputs().queue.push_back({RawKind::Down, p, id});
}
void PointerInput::Move(const glm::vec2& p, int id) {
    if (RawObserver) RawObserver(p, id, 1);
    Inputs().queue.push_back({RawKind::Move, p, id});
}
void PointerInput::Up(const glm::vec2& p, int id) {
    if (RawObserver) RawObserver(p, id, 2);
    Inputs().queue.push_back({RawKind::Up, p, id});
}

void PointerInput::Process() {
    // Bounded: events queued by a handler wait for the next frame.
    size_t n = std::min<size_t>(Inputs().queue.size(), 1024);
    // A handler may call Clear, so the queue can run out before n entries are done.
    for (size_t i = 0; i < n && !Inputs().queue.empty(); ++i) {
        // Copied out before the pop, which would invalidate a reference to the front.
        RawEvent e = Inputs().queue.front();
        Inputs().queue.pop_front();
        Handle(e);
    }
    // A backlog above 4096 after this pass is dropped whole, which bounds the queue's memory.
    if (Inputs().queue.size() > 4096) Inputs().queue.clear();
    // Runs after the queue, so a release handled in this pass prevents the long press.
    CheckLongPress();
}

bool PointerInput::HasWork() {
    if (!Inputs().queue.empty()) return true;
    // A held pointer counts as work even without input, because time alone can turn it into a long
    // press.
    for (auto& [id, p] : Inputs().pointers) if (p.pressed) return true;
    return false;
}

int PointerInput::PressedCount() {
    int n = 0;
    for (auto& [id, p] : Inputs().pointers) n += p.pressed ? 1 : 0;
    return n;
}

void PointerInput::Clear() {
    // Forgets presses, drags and hover without sending Up, EndDrag or Exit.
    Inputs().queue.clear();
    Inputs().pointers.clear();
}

bool PointerInput::IsPressed(int pointerId) {
    auto& ps = Inputs().pointers;
    // Uses find, as operator[] would add an entry for an unknown id.
    auto it = ps.find(pointerId);
    return it != ps.end() && it->second.pressed;
}

const PointerEventData* PointerInput::State(int pointerId) {
    auto& ps = Inputs().pointers;
    auto it = ps.find(pointerId);
    // Entries outlive the release, so the last state stays readable. The pointer leads into the
    // map and must not be kept across Clear.
    return it == ps.end() ? nullptr : &it->second.data;
}

}  // namespace Engine
