#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quillet::gui {

// Message boxes and the document opener go through these hooks, so that tests answer the boxes and
// see what would have been opened, without a person or a desktop.

enum class BoxIcon { None, Information, Exclamation, Warning, Error };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct BoxRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual BoxAnswer ask(const BoxRequest& request) = 0;
};

// Installs the prompter every box goes through; nullptr brings back the real message boxes.
void SetPrompter(Prompter* prompter);

// Shows a box and returns the answer.
BoxAnswer ShowBox(const BoxRequest& request);
// The application's own box: OK, the exclamation icon, the program's name as caption.
void ShowAppMessage(QWidget* owner, const QString& text);
// The program's name as every uncaptioned box shows it: the executable's name without extension.
[[nodiscard]] QString AppTitle();

// Opens a document with the desktop's program for its type; returns whether that was started.
using DocumentOpener = std::function<bool(const QString& absolutePath)>;
// Installs the opener; an empty function brings back the desktop's.
void SetDocumentOpener(DocumentOpener opener);
bool OpenDocument(const QString& absolutePath);

}  // namespace quillet::gui
