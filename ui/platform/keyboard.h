// Enter presses the button that has the keyboard, in the main window as in the about window.
#pragma once

class QPushButton;

namespace korvelin {

// Enter and the keypad's Enter press the button while it has the keyboard, as Space does, and
// meanwhile styles draw it as a default button, so that the user sees what Enter will do: a
// rule is added by tabbing to «Добавить» and pressing Enter, and «Ok» closes the about window.
// It is no default button: Enter elsewhere in the window does not press it. Qt, on every
// version, makes buttons press on Enter only in dialogs, and neither window is one to it.
// Shown by Desktop.EnterPressesTheFocusedButton.
void PressOnEnter(QPushButton& button);

}  // namespace korvelin
