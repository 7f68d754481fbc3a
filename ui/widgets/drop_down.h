// An editable drop-down: a text field with a list, taking whatever is typed exactly as typed.
#pragma once

#include <QComboBox>

namespace korvelin {

// How many rows every drop-down's list shows at once, the font list's too.
inline constexpr int ListVisibleRows = 8;

// Editable from the moment it is made, so that its text field takes its place in the Tab
// order exactly as one made through the form would. It adds no signals or properties and so
// has no meta-object of its own: to Qt, style sheets and accessibility it is a QComboBox.
class TDropDown : public QComboBox {
public:
    explicit TDropDown(QWidget* parent = nullptr);

    void showPopup() override;
};

}  // namespace korvelin
