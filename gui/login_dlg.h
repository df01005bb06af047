#pragma once

#include <QDialog>
#include <optional>

#include "core/key/key_material.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace quillet::gui {

// The key dialog: the key typed twice, checked by the core's rules, turned into key material.
// Neither the typed text nor its bytes outlive the dialog.
class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLoginDlg(QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // The key material of a confirmed key; empty when the dialog ended any other way.
    [[nodiscard]] const std::optional<KeyMaterial>& keyMaterial() const { return m_material; }
    // The key bytes of a confirmed key, which the strong kind derives its keys from.
    [[nodiscard]] const KeySecret& keySecret() const { return m_secret; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void checkLength(QLineEdit* edit);
    void onOk();
    void clearEntries();

    QPushButton* m_ok = nullptr;
    QLineEdit* m_key = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_credit = nullptr;
    std::optional<KeyMaterial> m_material;
    KeySecret m_secret;
    bool m_clearing = false;
};

}  // namespace quillet::gui
