// The windows keep their fixed size: a request to maximise one is refused.
#pragma once

class QWidget;

namespace korvelin {

// From now on, the window does not stay maximised, whoever asks: the program, the title bar
// Qt draws on Wayland (with a maximise button whatever the window offers, on Qt 6.4), or the
// compositor (weston's Super+Shift+M). Elsewhere the window is put back to normal. On
// Wayland, where a compositor that has sent the maximised state ends a program that draws the
// window at another size, the window either shows one frame at the maximised size and then
// asks to be normal again, back at its own size where it stood (where Qt takes the
// compositor's size, as Qt 6.8 does, and Qt 6.11 for weston's key), or is shown anew at its
// size, where the compositor then places it (where Qt keeps the fixed size, as Qt 6.4 does,
// and Qt 6.11 for the program's own request). Its controls stay as they were either way.
// Needed under Wayland on Qt 6.4, 6.8 and 6.11 (weston 10, 14 and 16), where without it
// weston ended the program; shown by OnWayland.NoWindowCanBeMaximised,
// OnWayland.NoWindowStaysMaximisedByTheCompositor and
// OnWayland.NoMessageBoxStaysMaximisedByTheCompositor.
void RefuseMaximising(QWidget& window);

}  // namespace korvelin
