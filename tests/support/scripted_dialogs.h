#pragma once

#include "window_kit/dialogs.h"

#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

// The test side of the windows' modal interactions: answers come from queues
// the test fills, every box is recorded with its title and text, and a
// question or dialog nobody expected fails the test.
class ScriptedDialogs : public view::Dialogs {
public:
    enum class Kind {
        Question,
        Information,
        OpenFile,
        ChooseFolder,
        SaveFile,
        Print,
        OpenDocument,
        Prompt,
        Choice
    };
    struct Box {
        Kind kind;
        QString title;
        QString text;
        bool defaultNo = false; // a question asked with 否 as its default button
    };

    QList<Box> boxes; // everything shown, in order
    QList<bool> answers; // for questions
    QList<int> choices; // for choice: the index of the button chosen
    QList<QStringList> choiceButtons; // the buttons each choice offered
    QStringList files; // for openFile ("" = cancelled)
    QStringList folders; // for chooseFolder ("" = cancelled)
    QStringList saveFiles; // for saveFile ("" = cancelled)
    QStringList printFiles; // print: a PDF file the printer writes ("" = cancelled)
    QList<std::optional<QString>> promptAnswers;
    bool openDocumentResult = true;

    bool question(const QString &title, const QString &text) override
    {
        boxes.append({ Kind::Question, title, text });
        if (answers.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected question: %1 / %2").arg(title, text)),
                __FILE__, __LINE__);
            return false;
        }
        return answers.takeFirst();
    }
    bool questionDefaultNo(const QString &title, const QString &text) override
    {
        const bool yes = question(title, text);
        boxes.last().defaultNo = true;
        return yes;
    }
    int choice(const QString &title, const QString &text, const QStringList &buttons) override
    {
        boxes.append({ Kind::Choice, title, text });
        choiceButtons.append(buttons);
        if (choices.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected choice: %1 / %2").arg(title, text)), __FILE__,
                __LINE__);
            return -1;
        }
        return choices.takeFirst();
    }
    void information(const QString &title, const QString &text) override
    {
        boxes.append({ Kind::Information, title, text });
    }
    QString openFile(const QString &caption, const QString &, const QString &filters) override
    {
        boxes.append({ Kind::OpenFile, caption, filters });
        if (files.isEmpty()) {
            QTest::qFail("unexpected file dialog", __FILE__, __LINE__);
            return {};
        }
        return files.takeFirst();
    }
    QString chooseFolder(const QString &caption, const QString &dir) override
    {
        boxes.append({ Kind::ChooseFolder, caption, dir });
        if (folders.isEmpty()) {
            QTest::qFail("unexpected folder dialog", __FILE__, __LINE__);
            return {};
        }
        return folders.takeFirst();
    }
    QString saveFile(const QString &caption, const QString &path, const QString &filters) override
    {
        boxes.append({ Kind::SaveFile, caption, path + QStringLiteral("\n") + filters });
        if (saveFiles.isEmpty()) {
            QTest::qFail("unexpected save dialog", __FILE__, __LINE__);
            return {};
        }
        return saveFiles.takeFirst();
    }
    // Prints to a PDF file in place of paper, as the print dialog's "print
    // to file" does.
    bool print(const QString &title, const std::function<void(QPrinter &printer)> &paint) override
    {
        boxes.append({ Kind::Print, title, QString() });
        if (printFiles.isEmpty()) {
            QTest::qFail("unexpected print dialog", __FILE__, __LINE__);
            return false;
        }
        const QString file = printFiles.takeFirst();
        if (file.isEmpty())
            return false;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        paint(printer);
        return true;
    }
    bool openDocument(const QString &path) override
    {
        boxes.append({ Kind::OpenDocument, QString(), path });
        return openDocumentResult;
    }
    std::optional<QString> prompt(const QString &title, const QString &label) override
    {
        boxes.append({ Kind::Prompt, title, label });
        if (promptAnswers.isEmpty()) {
            QTest::qFail("unexpected prompt", __FILE__, __LINE__);
            return std::nullopt;
        }
        return promptAnswers.takeFirst();
    }

    QList<Box> of(Kind kind) const
    {
        QList<Box> out;
        for (const Box &b : boxes)
            if (b.kind == kind)
                out.append(b);
        return out;
    }
    QList<Box> informations() const { return of(Kind::Information); }
    QList<Box> questions() const { return of(Kind::Question); }
};
