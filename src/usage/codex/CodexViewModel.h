#pragma once
// What the Codex usage module hands to its popover: the accounts and, per
// account id, its figures (an account without an entry has none). Written by
// the module on the main thread only; each setter emits its signal.

#include "usage/codex/CodexAccount.h"
#include "usage/codex/CodexUsage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class CodexViewModel : public QObject {
    Q_OBJECT
public:
    explicit CodexViewModel(QObject* parent = nullptr) : QObject(parent) {}

    const QList<CodexAccount>& accounts() const { return accounts_; }
    const QHash<QString, CodexUsage>& usage() const { return usage_; }

    void setAccounts(const QList<CodexAccount>& accounts)
    {
        accounts_ = accounts;
        emit accountsChanged();
    }
    void setUsage(const QHash<QString, CodexUsage>& usage)
    {
        usage_ = usage;
        emit usageChanged();
    }

signals:
    void accountsChanged();
    void usageChanged();

private:
    QList<CodexAccount> accounts_;
    QHash<QString, CodexUsage> usage_;
};
