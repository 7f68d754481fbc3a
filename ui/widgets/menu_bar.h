// The main window's menu bar, which the keyboard reaches by F10 as well as by Alt.
#pragma once

#include <QMenuBar>

namespace korvelin {

// With the keyboard on it (Alt or F10) its current item is drawn as chosen, so that the user
// sees where the keyboard is: styles such as Fusion draw a current item only while its menu is
// open. Qt 6.4 and 6.8 give F10 no meaning in a window; styles that turn Alt off for menu bars
// (Adwaita) turn F10 off with it. Shown by Desktop.F10AndAltMarkTheFirstMenuItem.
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
