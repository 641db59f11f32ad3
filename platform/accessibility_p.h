// Private to the platform layer: the windows' side of the accessibility bus.
#pragma once

namespace quorel {

class TWindowImpl;

// Installs the layer's factory of accessible interfaces; once is enough.
void InstallAccessibility();
// The window may show something else now: a table's contents are read again once the event
// loop comes back, and what changed is announced. Costs nothing while no assistive
// technology listens.
void NoteAccessibleChange(TWindowImpl* impl);

}  // namespace quorel
