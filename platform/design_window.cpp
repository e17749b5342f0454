/*
 * Keeps a design window registered with its designer from construction until destruction.
 */
#include "platform/design_window.h"

namespace brelix::platform {

DesignWindow::DesignWindow(Designer& designer) : designer_(&designer) { designer.AddWindow(*this); }

DesignWindow::~DesignWindow() {
  if (designer_) designer_->RemoveWindow(*this);
}

}  // namespace brelix::platform
