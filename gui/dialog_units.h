#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace quillet::gui {

// Turns positions given in dialog units into pixels, as Windows lays out a dialog template: one
// horizontal unit is a quarter of the font's average character width, one vertical unit an
// eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    [[nodiscard]] int x(int units) const { return (units * m_baseX + 2) / 4; }
    [[nodiscard]] int y(int units) const { return (units * m_baseY + 4) / 8; }
    [[nodiscard]] QRect rect(int left, int top, int width, int height) const;
    [[nodiscard]] QSize size(int width, int height) const { return {x(width), y(height)}; }

    [[nodiscard]] int baseX() const { return m_baseX; }
    [[nodiscard]] int baseY() const { return m_baseY; }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};

// The font every dialog uses: 9 points of the desktop's user-interface font.
[[nodiscard]] QFont DialogFont();

}  // namespace quillet::gui
