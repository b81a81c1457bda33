#pragma once

// The states the controls report to assistive technology. Qt Quick 6.4 builds
// an item's accessible state from its Accessible attached properties alone, so
// a disabled button is announced as enabled and focusable. This puts Qt's own
// interface for each control behind one that adds what the item itself knows:
// disabled and not focusable while it is disabled (also through a disabled
// ancestor).

namespace Ui {

// Idempotent; call before the first view is shown. Interfaces Qt made before
// are kept as they are.
void installControlStates();

} // namespace Ui
