#pragma once

#include <QDialog>

namespace quillet::gui {

// The About box: the icon, the program's name and version, a credit line and a notice. It has no
// buttons and closes with its close box or Esc.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The texts the About box and the key dialog share.
inline constexpr const char* kProductText = "Quillet V1.0";
inline constexpr const char* kCreditText = "Quillet 开发组 出品";
inline constexpr const char* kNoticeText = "仅供个人使用";

}  // namespace quillet::gui
