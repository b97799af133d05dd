// The menu commands that belong to no other group: import, backup, restore,
// clear, settings, help and about. Import, backup, restore, clear, settings
// and help are wired and arrive with their windows and commands.

#include "view/main_view.h"

void 主界面::导入数据() {}

void 主界面::备份数据() {}

void 主界面::还原数据() {}

void 主界面::清空数据() {}

void 主界面::configure_button() {}

void 主界面::helptext() {}

// The About text in the content area; it is no entry, so the next focus
// arrival or typed key brings the stored entry back first.
void 主界面::about()
{
    const QString indent(8, QLatin1Char(' '));
    QString text = QStringLiteral("\n");
    for (const QString &line : {QStringLiteral("软件名称：Voranel日记软件"), QStringLiteral("简   称：日记_Voranel"),
                                QStringLiteral("版本号：V2.0"), QStringLiteral("完成时间：2024年11月18日"),
                                QStringLiteral("制   作：Voranel日记软件开发组"),
                                QStringLiteral("界   面：Qt 6 图形界面库"),
                                QStringLiteral("字   体：思源（Noto CJK）中文字体")})
        text += indent + line + QLatin1Char('\n');
    text += indent;
    setContentProgrammatically(text);
    m_needsReload = true;
    startFreshHistory();
}
