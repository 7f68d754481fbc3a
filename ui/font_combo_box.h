// A pick-only list of the font families installed for the screen, each once and sorted, with
// outline (TrueType and the like) families marked by a small picture.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace korvelin {

class TFontComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TFontComboBox(QWidget* parent = nullptr);

    // The families in the list's order, as UTF-8.
    std::vector<std::string> families() const;

    // A family as the list shows it: Qt's foundry suffix (" [urw]") removed.
    static QString plainFamilyName(const QString& family);
};

}  // namespace korvelin
