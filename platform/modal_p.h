// Private to the platform layer: modal loops (message boxes, dialogs) keep the idle hook out.
#pragma once

// Brackets a modal loop. When the last one ends, the idle hook is woken.
class ModalScope {
public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};
int ModalDepth();
