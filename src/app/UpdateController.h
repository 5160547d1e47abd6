#pragma once
// The software-update controller, started at launch by its first use.
// Placeholder: the updater itself (feed, checks, automatic-check option)
// arrives with later work; for now the shared instance only exists.

#include <QObject>

class UpdateController : public QObject {
    Q_OBJECT
public:
    static UpdateController& shared();

private:
    UpdateController() = default;
};
