#pragma once

#include <QString>

namespace quillet::gui {

// The controls of the main window and the key dialog, by the numbers the rest of the program and
// the tests use for them. Each widget's object name is ControlName(id), so a test or an
// accessibility tool finds a control by its number.
enum ControlId : int {
    IDC_TAB = 1002,
    IDC_TREE = 1003,
    IDC_LIST = 1004,
    IDC_START = 1006,
    IDC_CLEAR = 1007,
    IDC_CHECK_ALL = 1008,
    IDC_INVERT = 1009,
    IDC_CIPHER = 1010,
    IDC_BIND_DISK = 1011,
    IDC_SKIP = 1012,
    IDC_DELETE_AFTER = 1013,
    IDC_PROGRESS = 1014,
    IDC_CREDIT = 1015,
};

// The key dialog reuses numbers of the main window for its own controls.
enum LoginControlId : int {
    IDC_LOGIN_OK = 1006,
    IDC_LOGIN_KEY = 1012,
    IDC_LOGIN_CONFIRM = 1013,
    IDC_LOGIN_CREDIT = 1015,
};

inline QString ControlName(int id) {
    return QStringLiteral("IDC_%1").arg(id);
}

}  // namespace quillet::gui
