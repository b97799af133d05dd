/*
 * Shows modal boxes through whichever Dialogs object is installed: dialogs() hands out `current`,
 * which points at qtBoxes until setDialogs puts another there. In QtDialogs each call that waits
 * for an answer holds a NestedLoop while its box is open and takes its parent from boxParent;
 * openDocument does neither, since it hands the file over and returns.
 */
#include "window_kit/dialogs.h"

#include "window_kit/nested_loop.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace view {
namespace {

QtDialogs qtBoxes;
Dialogs *current = &qtBoxes;

} // namespace

// The active window comes first, so a box opened from a dialog belongs to that dialog.
// m_parentWindow turns null once its window is destroyed, and the box then has no parent.
QWidget *QtDialogs::boxParent() const
{
    if (QWidget *w = QApplication::activeWindow())
        return w;
    return m_parentWindow;
}

bool QtDialogs::question(const QString &title, const QString &text)
{
    const NestedLoop waiting;
    // Escape and the close box count as No, so they give false.
    return QMessageBox::question(
               boxParent(), title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool Dialogs::questionDefaultNo(const QString &title, const QString &text)
{
    return question(title, text);
}

bool QtDialogs::questionDefaultNo(const QString &title, const QString &text)
{
    const NestedLoop waiting;
    return QMessageBox::question(
               boxParent(), title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

int Dialogs::choice(const QString &, const QString &, const QStringList &)
{
    return -1;
}

int QtDialogs::choice(const QString &title, const QString &text, const QStringList &buttons)
{
    const NestedLoop waiting;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, boxParent());
    QList<QPushButton *> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
            : i == buttons.size() - 1               ? QMessageBox::RejectRole
                                                    : QMessageBox::ActionRole;
        added << box.addButton(buttons[i], role);
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(added.first());
        box.setEscapeButton(added.last());
    }
    box.exec();
    // The style may place the buttons by role in another order, so the answer is the place in
    // `added`: closing a box of three gives 2, its escape button. A null or unlisted button gives
    // -1.
    return int(added.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}

void QtDialogs::information(const QString &title, const QString &text)
{
    const NestedLoop waiting;
    QMessageBox::information(boxParent(), title, text);
}

QString QtDialogs::openFile(const QString &caption, const QString &dir, const QString &filters)
{
    const NestedLoop waiting;
    return QFileDialog::getOpenFileName(boxParent(), caption, dir, filters);
}

QString QtDialogs::chooseFolder(const QString &caption, const QString &dir)
{
    const NestedLoop waiting;
    return QFileDialog::getExistingDirectory(boxParent(), caption, dir);
}

QString Dialogs::saveFile(const QString &, const QString &, const QString &)
{
    return {};
}

bool Dialogs::print(const QString &, const std::function<void(QPrinter &printer)> &)
{
    return false;
}

QString QtDialogs::saveFile(const QString &caption, const QString &path, const QString &filters)
{
    const NestedLoop waiting;
    return QFileDialog::getSaveFileName(
        boxParent(), caption, path, filters, nullptr, QFileDialog::DontConfirmOverwrite);
}

bool QtDialogs::print(const QString &title, const std::function<void(QPrinter &printer)> &paint)
{
    // The preview and the print dialog it opens wait in event loops of their own.
    const NestedLoop waiting;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintPreviewDialog preview(&printer, boxParent());
    preview.setWindowTitle(title);
    reachPreviewByKeyboard(preview);
    // `paint` is captured by reference, which holds because exec() returns before this call ends.
    // The printer is declared before the preview, which points to it and so must be destroyed
    // first.
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter *p) { paint(*p); });
    return preview.exec() == QDialog::Accepted;
}

bool QtDialogs::openDocument(const QString &path)
{
    // Turns away a folder or a missing path before the desktop sees it.
    if (!QFileInfo(path).isFile())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

std::optional<QString> QtDialogs::prompt(const QString &title, const QString &label)
{
    const NestedLoop waiting;
    bool ok = false;
    const QString text = QInputDialog::getText(boxParent(), title, label, QLineEdit::Normal, QString(), &ok);
    // An empty line confirmed with OK also gives an empty string; `ok` alone tells it from Cancel.
    if (!ok)
        return std::nullopt;
    return text;
}

void reachPreviewByKeyboard(QPrintPreviewDialog &preview)
{
    // Qt's tool bars keep their buttons out of the focus chain.
    for (QToolBar *bar : preview.findChildren<QToolBar *>()) {
        for (QToolButton *button : bar->findChildren<QToolButton *>())
            button->setFocusPolicy(Qt::TabFocus);
    }
    // Translated in the context of Qt's own dialog, so the label also matches in a translated
    // program. Without a match there is no shortcut, but the button still works.
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction *action : preview.findChildren<QAction *>()) {
        if (action->text() != print)
            continue;
        auto *keys = new QShortcut(QKeySequence::Print, &preview);
        QObject::connect(keys, &QShortcut::activated, action, &QAction::trigger);
        // Stops at one: two shortcuts with the same keys in one window are ambiguous, and neither
        // would send activated.
        break;
    }
}

// A kept reference does not follow a later setDialogs, so ask anew at each use.
Dialogs &dialogs()
{
    return *current;
}

QtDialogs &qtDialogs()
{
    return qtBoxes;
}

void setDialogs(Dialogs *d)
{
    current = d ? d : &qtBoxes;
}

} // namespace view
