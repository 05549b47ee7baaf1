#pragma once
// Right-to-left mirroring of the whole interface: the top-level containers of the first UI
// canvas are flipped horizontally, and every UI label flips itself back and swaps its left and
// right alignment so that its glyphs stay readable.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Transform.h"
#include "platform/ui/RichText.h"

namespace Kelo {

// Left codes become right codes and back; centred, justified and unknown codes stay.
int MirrorAlignmentCode(int code);

class IOverturn {
public:
    virtual ~IOverturn() = default;
    virtual Engine::Component& overturnComponent() = 0;
    // Called after a mirror change.
    virtual void OverturnHandler() = 0;
};

class Overturn {
public:
    // The layer UI objects are on; only a listener on it decides the roots.
    static inline int uiLayer = 5;

    static Overturn& Instance();
    bool IsMirror() const { return _isMirror; }
    // Nothing while unchanged or while there are no roots (the flag then stays as it was).
    void SetMirror(bool isMirror);
    void AddListener(IOverturn& listener);
    void RemoveListener(IOverturn& listener);
    size_t ListenerCount() const;
    size_t RootCount() const { return _roots.size(); }
    // Forgets listeners, roots and the flag (a restart).
    void Reset();

private:
    struct Listener {
        Engine::Ref<Engine::Component> alive;
        IOverturn* listener;
    };
    std::vector<Listener> _listeners;
    std::vector<Engine::Ref<Engine::Transform>> _roots;
    bool _isMirror = false;
};

}  // namespace Kelo
