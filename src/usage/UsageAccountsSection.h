#pragma once
// The account list of both usage panes (Claude and Codex): one row per
// account with its name, bar colour and log folder, a removal button that asks
// first, and an add button under the rows. Every edit goes straight to the
// settings through the pane's Source; the section redraws from the settings.
// The Claude pane adds a line of its own to each row (its sign-in state).

#include "platform/SystemColors.h"

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ColorWell;
class FormSection;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// One account as the rows edit it.
struct AccountRowValues {
    QString id;
    QString label;
    QString colorHex;
    std::optional<QString> configDir; // absent: the reader's default folder

    bool operator==(const AccountRowValues&) const = default;
};

class UsageAccountRow : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString folderPrompt;   // placeholder of the empty folder field
        QString chooserMessage; // what the folder chooser asks for
        SystemColorName fallbackColor; // shown for a colour that does not parse
    };

    UsageAccountRow(const Texts& texts, const AccountRowValues& values, QWidget* parent = nullptr);

    const AccountRowValues& values() const { return values_; }
    // Shows new values; a field being edited keeps its cursor.
    void setValues(const AccountRowValues& values);
    // Appends a line under the two of every row.
    void addLine(QWidget* line);

    QToolButton* removeButton() const { return remove_; }
    QLineEdit* labelField() const { return label_; }
    ColorWell* colorWell() const { return color_; }
    QLineEdit* folderField() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    // The folder chooser while it is open, else null.
    QFileDialog* folderChooser() const { return chooser_; }
    // Opens the folder chooser; confirming a folder edits the folder.
    void chooseConfigDir();

signals:
    void labelEdited(const QString& label);
    void colorEdited(const QString& hex);
    void folderEdited(const std::optional<QString>& folder);
    void removeRequested();

private:
    Texts texts_;
    AccountRowValues values_;
    QVBoxLayout* lines_;
    QToolButton* remove_;
    QLineEdit* label_;
    ColorWell* color_;
    QLineEdit* folder_;
    QPushButton* choose_;
    QPointer<QFileDialog> chooser_;
};

class UsageAccountsSection : public QWidget {
    Q_OBJECT
public:
    // How the section reaches the pane's settings.
    struct Source {
        std::function<QList<AccountRowValues>()> accounts;
        // Writes one edited account back in place (index in the list, same id).
        std::function<void(int index, const AccountRowValues& values)> replace;
        // The add button.
        std::function<void()> add;
        // A confirmed removal of the account as it was when its button was clicked.
        std::function<void(const AccountRowValues& account)> remove;
    };
    struct Texts {
        QString addTitle;
        QString addSymbol;
        QString removalMessage; // the confirmation's message
        UsageAccountRow::Texts row;
    };

    UsageAccountsSection(Source source, Texts texts, QWidget* parent = nullptr);

    // Called for every row made, to add lines of the pane's own.
    std::function<void(UsageAccountRow* row)> onRowMade;

    // Re-reads the accounts: rows come and go with the list, and show its values.
    void refresh();

    // The pane may change how adding and removing work after construction.
    Source& source() { return source_; }

    FormSection* section() const { return section_; }
    QList<UsageAccountRow*> rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }

    // The account whose removal awaits confirmation, and the confirmation.
    const std::optional<AccountRowValues>& pendingDelete() const { return pendingDelete_; }
    QMessageBox* removalConfirmation() const { return confirmation_; }
    // The confirmation's title for the pending account.
    static QString removalTitle(const std::optional<AccountRowValues>& pending);

    // Every row's symbol names, resolved through Symbols::icon.
    static inline const char* const removeSymbol = "minus.circle.fill";

private:
    UsageAccountRow* makeRow(int index, const AccountRowValues& values);
    void askToRemove(const AccountRowValues& account);

    Source source_;
    Texts texts_;
    FormSection* section_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    QPushButton* add_;
    QList<UsageAccountRow*> rows_;
    std::optional<AccountRowValues> pendingDelete_;
    QPointer<QMessageBox> confirmation_;
};

// Source over a usage settings object whose accounts carry id, label,
// colorHex and configDir (AnthropicSettings, CodexSettings); `remove` is left
// to the pane.
template <class Settings>
UsageAccountsSection::Source accountsSource(Settings& settings)
{
    UsageAccountsSection::Source source;
    source.accounts = [&settings] {
        QList<AccountRowValues> out;
        for (const auto& a : settings.accounts())
            out.append({a.id, a.label, a.colorHex, a.configDir});
        return out;
    };
    source.replace = [&settings](int index, const AccountRowValues& v) {
        auto list = settings.accounts();
        if (index < 0 || index >= list.size() || list[index].id != v.id)
            return;
        list[index].label = v.label;
        list[index].colorHex = v.colorHex;
        list[index].configDir = v.configDir;
        settings.setAccounts(list);
    };
    source.add = [&settings] { settings.addAccount(); };
    return source;
}
