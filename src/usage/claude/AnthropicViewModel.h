#pragma once
// What the Claude usage module hands to its popover: per-account usage, the
// account list, the Claude Code token totals, and why an account's last
// refresh failed where the user is told (its keyring did not answer). Written
// by the module on the main thread only; each setter emits its signal.

#include "usage/UsageModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class AnthropicViewModel : public QObject {
    Q_OBJECT
public:
    explicit AnthropicViewModel(QObject* parent = nullptr) : QObject(parent) {}

    const QHash<QString, AccountUsage>& usage() const { return usage_; }
    const QList<AnthropicAccount>& accounts() const { return accounts_; }
    const QHash<QString, TokenUsage>& ccusage() const { return ccusage_; }
    const QHash<QString, QString>& failures() const { return failures_; }

    void setUsage(const QHash<QString, AccountUsage>& usage)
    {
        usage_ = usage;
        emit usageChanged();
    }
    void setAccounts(const QList<AnthropicAccount>& accounts)
    {
        accounts_ = accounts;
        emit accountsChanged();
    }
    void setCcusage(const QHash<QString, TokenUsage>& ccusage)
    {
        ccusage_ = ccusage;
        emit ccusageChanged();
    }
    void setFailures(const QHash<QString, QString>& failures)
    {
        failures_ = failures;
        emit failuresChanged();
    }

signals:
    void usageChanged();
    void accountsChanged();
    void ccusageChanged();
    void failuresChanged();

private:
    QHash<QString, AccountUsage> usage_;
    QList<AnthropicAccount> accounts_;
    QHash<QString, TokenUsage> ccusage_;
    QHash<QString, QString> failures_;
};
