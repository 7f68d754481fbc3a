// A pick-only list of the font families installed for the screen, each once and sorted, with
// TrueType families marked by one small picture and PostScript (printer) families by another.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace korvelin {

class TFontComboBox : public QComboBox {
    Q_OBJECT

public:
    // How a family is marked in the list.
    enum class TMark { None, TrueType, Device };

    explicit TFontComboBox(QWidget* parent = nullptr);

    // The families in the list's order, as UTF-8.
    std::vector<std::string> families() const;

    // The mark of the family at this row.
    TMark mark(int row) const;

    // A family as the list shows it: Qt's foundry suffix (" [urw]") removed.
    static QString plainFamilyName(const QString& family);

    void showPopup() override;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
};

}  // namespace korvelin
