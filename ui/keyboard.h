// What the keyboard does in the windows as on the program's original platform: Enter presses
// the focused button, and F10, like Alt, puts the keyboard on the menu bar, its first item
// visibly marked.
#pragma once

#include <QMenuBar>

class QPushButton;

namespace korvelin {

// Enter and the keypad's Enter press the button while it has the keyboard, as Space does, and
// meanwhile styles draw it as a default button, as the original platform draws a focused
// button. It is no default button: Enter elsewhere in the window does not press it.
void PressOnEnter(QPushButton& button);

// The main window's menu bar. With the keyboard on it (Alt or F10) its current item is drawn
// as chosen; styles such as Fusion draw a current item only while its menu is open. Styles
// that turn Alt off for menu bars (Adwaita) turn F10 off with it.
class TMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit TMenuBar(QWidget* parent = nullptr);

    // Puts the keyboard on the menu bar, its first item marked, as Alt does.
    void takeKeyboard();

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace korvelin
