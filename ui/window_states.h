// The windows keep their fixed size: a request to maximise one is withdrawn.
#pragma once

class QWidget;

namespace korvelin {

// From now on, a request to maximise the window, from the program or from the title bar, is
// withdrawn at once and the window stays as it is. Neither window offers to be maximised, but
// on Wayland Qt 6.4 draws title bars of its own with a maximise button whatever the window
// offers; there the request is withdrawn before the compositor sees it, since one that saw
// it ends a program that keeps its size with a protocol error.
void RefuseMaximising(QWidget& window);

}  // namespace korvelin
