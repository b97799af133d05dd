#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <optional>

class QPrinter;
class QPrintPreviewDialog;

namespace view {

// Every modal interaction of the windows goes through this: questions, messages,
// file, folder and save dialogs, printing, opening a document, and the one
// text prompt. The
// program shows Qt's boxes; tests script the answers and read the messages.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A yes/no question; true for yes.
    virtual bool question(const QString &title, const QString &text) = 0;
    // The same question for what deletes or discards: 否 is the default
    // button, so a Return or Space pressed by habit keeps the data. (A
    // stand-in that does not answer it asks question().)
    virtual bool questionDefaultNo(const QString &title, const QString &text);
    // A question with buttons of its own words (at least two): the first is
    // the default, the last is what closing the box chooses. The index of the
    // button chosen, or -1 when the box went without a choice. (A stand-in
    // that does not answer it gives -1.)
    virtual int choice(const QString &title, const QString &text, const QStringList &buttons);
    // A message with one button to close it.
    virtual void information(const QString &title, const QString &text) = 0;
    // One existing file, or an empty path when cancelled. `filters` in Qt's
    // form, e.g. "JPG (*.jpg);;PNG (*.png)".
    virtual QString openFile(const QString &caption, const QString &dir, const QString &filters) = 0;
    // A folder, or an empty path when cancelled.
    virtual QString chooseFolder(const QString &caption, const QString &dir) = 0;
    // A name to save to (the file need not exist), or an empty path when
    // cancelled. `path` proposes the folder and name. It does not ask about
    // replacing an existing file: the caller completes the name (its
    // extension) and asks about the file it will write. (A stand-in that does
    // not answer it cancels.)
    virtual QString saveFile(const QString &caption, const QString &path, const QString &filters);
    // The print dialog with a preview of what `paint` paints on the printer
    // it is given (it may be called more than once: for the preview, for the
    // printer); true when the person printed. (A stand-in that does not
    // answer it cancels.)
    virtual bool print(const QString &title, const std::function<void(QPrinter &printer)> &paint);
    // Opens a document with the desktop's default application, without
    // waiting for it; false when it could not be handed over.
    virtual bool openDocument(const QString &path) = 0;
    // A one-line text; nullopt when cancelled.
    virtual std::optional<QString> prompt(const QString &title, const QString &label) = 0;
};

// Qt's own boxes, parented to the active window, or to the window handed in
// when none is active (the main window).
class QtDialogs : public Dialogs {
public:
    void setParentWindow(QWidget *window) { m_parentWindow = window; }

    bool question(const QString &title, const QString &text) override;
    bool questionDefaultNo(const QString &title, const QString &text) override;
    int choice(const QString &title, const QString &text, const QStringList &buttons) override;
    void information(const QString &title, const QString &text) override;
    QString openFile(const QString &caption, const QString &dir, const QString &filters) override;
    QString chooseFolder(const QString &caption, const QString &dir) override;
    QString saveFile(const QString &caption, const QString &path, const QString &filters) override;
    bool print(const QString &title, const std::function<void(QPrinter &printer)> &paint) override;
    bool openDocument(const QString &path) override;
    std::optional<QString> prompt(const QString &title, const QString &label) override;

private:
    QWidget *boxParent() const;
    QPointer<QWidget> m_parentWindow;
};

// Qt's print preview as the keyboard reaches it: its tool buttons (print,
// page setup, the pages, the zoom) take the focus by Tab, and Ctrl+P prints.
void reachPreviewByKeyboard(QPrintPreviewDialog &preview);

// The dialogs the program's windows use (Qt's boxes unless a test installs
// its own). The object must outlive its use; nullptr brings back Qt's boxes.
Dialogs &dialogs();
// Qt's boxes, used when no test installed its own.
QtDialogs &qtDialogs();
void setDialogs(Dialogs *d);

} // namespace view
