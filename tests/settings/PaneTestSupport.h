#pragma once
// What the settings-pane tests share: a private defaults file with its own
// global settings, a counter of posted notifications, and small finders.

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsForm.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zvtest {

// Counts the posts of one notification while it lives.
class PostCounter {
public:
    explicit PostCounter(const QString& name)
        : token_(NotificationCenter::defaultCenter().addObserver(this, name, [this] { ++count; }))
    {
    }
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(token_); }
    int count = 0;

private:
    NotificationCenter::Token token_;
};

class PaneTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
};

// The titles of a section's rows, in order (the "rowTitle" label of each row,
// else the row's own title() through its accessible name).
inline QStringList rowTitles(const FormSection* section)
{
    QStringList titles;
    for (QWidget* row : section->rows()) {
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("rowTitle")))
            titles << label->text();
        else if (auto* label = qobject_cast<QLabel*>(row))
            titles << label->text();
        else
            titles << QString();
    }
    return titles;
}

// The titles of the rows a section shows right now.
inline QStringList visibleRowTitles(const FormSection* section)
{
    QStringList titles;
    const QStringList all = rowTitles(section);
    for (qsizetype i = 0; i < all.size(); ++i)
        if (!section->rows()[i]->isHidden())
            titles << all[i];
    return titles;
}

} // namespace zvtest
