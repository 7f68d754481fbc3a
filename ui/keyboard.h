// What the keyboard does in the windows: Enter presses the focused button, as on the program's
// original platform; Alt marks the menu bar's first item visibly, and F10 opens its menu.
#pragma once

#include <QMenuBar>

class QAbstractButton;

namespace korvelin {

// Enter and the keypad's Enter press the button while it has the keyboard, as Space does. It
// stays no default button: Enter elsewhere in the window does not press it.
void PressOnEnter(QAbstractButton& button);

// The main window's menu bar. With the keyboard on it (after Alt) its current item is drawn
// as chosen; styles such as Fusion draw a current item only while its menu is open. F10
// anywhere in the window opens the first menu, as in GTK's programs (Qt gives F10 no use,
// and offers no call for what Alt does).
class TMenuBar : public QMenuBar {
    Q_OBJECT

public:
    explicit TMenuBar(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace korvelin
