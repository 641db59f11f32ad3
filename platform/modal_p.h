// Private to the platform layer: modal loops (message boxes, dialogs) keep the idle hook out.
#pragma once

namespace quorel {

// Brackets a modal loop. When the last one ends, the idle hook is woken.
class ModalScope {
public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};
int ModalDepth();

// The icon of the layer's own report of a failed start (MessageBox's type).
constexpr unsigned int MB_ICONSTOP = 0x0010;

}  // namespace quorel
