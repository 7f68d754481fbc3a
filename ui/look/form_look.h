// The look of the windows' forms.
#pragma once

#include <QWidget>

namespace korvelin {

// The palette's button face behind a form, painted also where it differs from the window
// colour and after the palette changes; without filling, a window is painted in the palette's
// window colour whatever its role.
inline void SetFormLook(QWidget& form) {
    form.setBackgroundRole(QPalette::Button);
    form.setAutoFillBackground(true);
}

}  // namespace korvelin
