#pragma once

#include "window_kit/dialogs.h"

// The boxes of a twin of the program's window (built offscreen to tell where
// its widgets are): nothing is asked, nothing is shown.
class SilentDialogs : public view::Dialogs {
public:
    bool question(const QString &, const QString &) override { return false; }
    void information(const QString &, const QString &) override { }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openDocument(const QString &) override { return false; }
    std::optional<QString> prompt(const QString &, const QString &) override { return std::nullopt; }
};
