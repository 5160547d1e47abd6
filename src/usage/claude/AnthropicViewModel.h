#pragma once
// What the Claude usage module hands to its popover: per-account usage, the
// account list and the Claude Code token totals. Written by the module on the
// main thread only; each setter emits its signal.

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

signals:
    void usageChanged();
    void accountsChanged();
    void ccusageChanged();

private:
    QHash<QString, AccountUsage> usage_;
    QList<AnthropicAccount> accounts_;
    QHash<QString, TokenUsage> ccusage_;
};
