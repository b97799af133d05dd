#pragma once

// What the recovery tests and their child programs share: the day, the owner,
// the diary of years and what the killed run changes before its close, and
// the input the typing child gives.

#include "entries.h"
#include "store/clock.h"
#include "store/diary.h"

#include <QDate>
#include <QList>
#include <QString>

class QWidget;
class 主界面;

namespace store {
class DiaryHandle;
}

namespace recovery {

inline const QDate kToday(2024, 11, 18);
inline const QString kTodayKey = QStringLiteral("2024-11-18");
inline const QString kOwner = QStringLiteral("张三");

inline const store::Moment kOldSnapshot { QDate(2024, 11, 17), 21, 0, 0, 0 };
inline const store::Moment kNewSnapshot { kToday, 22, 30, 15, 123456 };

// A field of an entry of `d`; "<no owner>" or "<no entry>" when there is none.
QString field(const store::Diary &d, const QString &owner, const QString &key, const QString &name);

// The diary of years of writing: several megabytes in the store's form.
store::Diary yearsDiary();
// What the run being killed changes before its close.
void changeForTheClose(store::DiaryHandle &diary);

// Gives a widget the keyboard focus as a click does; false when it did not get it.
bool giveFocus(QWidget *w);
// Text committed by the input method into a widget.
void commitText(QWidget *w, const QString &text);

// The texts the typing child leaves after each of its steps.
struct Typed {
    QString content; // 内容 of today's entry
    QString title; // 标题 of today's entry
};
extern const QList<Typed> kTypedSteps;

// The main view of the program running in this process, found among its
// windows as a person finds it on the screen; null when none is shown.
主界面 *runningMainView();

} // namespace recovery
