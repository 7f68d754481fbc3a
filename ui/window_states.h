// The windows keep their fixed size: a request to maximise one is refused.
#pragma once

class QWidget;

namespace korvelin {

// From now on, the window does not stay maximised, whoever asks: the program, the title bar
// Qt draws on Wayland (with a maximise button whatever the window offers, on Qt 6.4), or the
// compositor (weston's Super+Shift+M). Elsewhere the window is put back to normal; on
// Wayland it is shown anew at its size, where the compositor then places it, since a
// compositor that has sent the maximised state ends a program that draws the window at
// another size.
void RefuseMaximising(QWidget& window);

}  // namespace korvelin
