#include "keyboard.h"

#include <QPushButton>

namespace korvelin {

// An auto-default button is the default only while it has the keyboard.
void PressOnEnter(QPushButton& button) {
    button.setAutoDefault(true);
}

}  // namespace korvelin
