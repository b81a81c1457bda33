#pragma once

// The dashboard's web content as a screen reader finds it: each node where it
// is drawn in the window (the engine places its view at the window's corner),
// a point looked up where it is drawn, a link pressable, and nothing shown or
// focused while the view is out of sight, behind a modal sheet or without
// the keyboard.

namespace Ui {

// Idempotent; call before the first view is shown.
void installWebNodes();

} // namespace Ui
