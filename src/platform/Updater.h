#pragma once
// Our small software updater. It reads an update feed (a JSON document at a
// constant HTTPS address), compares the version it names with the running
// one, and offers the update's download page in the browser. It never
// downloads or runs code.
//
// Feed: {"version": "1.2.0", "downloadPage": "https://…", "notes": "…"}
// ("notes" optional). The download page must be an https link.
//
// Its own state lives in its own keys of the defaults domain:
// "update.automaticChecks" (boolean, absent = off) and
// "update.lastCheckDate" (date of the last finished check).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

class BoundedReply;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class UserDefaults;

struct UpdateItem {
    QString version;
    QUrl downloadPage;
    QString notes;
};

struct UpdateState {
    bool userInitiated = false;
};

// What the application answers to the updater (its delegate).
class UpdaterCallbacks {
public:
    virtual ~UpdaterCallbacks() = default;
    // The cycle stopped after an update was found that cannot be offered.
    virtual void updaterDidAbort(const QString& error) = 0;
    // Every check ends here, with an error or without one.
    virtual void updaterDidFinishUpdateCycle(const std::optional<QString>& error) = 0;
    // True: an update found by a scheduled check is shown without taking the focus.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
};

// What the updater shows to the user (the standard user driver implements it).
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, const UpdateState& state, bool gentle) = 0;
    // Only for checks the user started.
    virtual void showUpToDate(const QString& currentVersion) = 0;
    virtual void showUpdaterError(const QString& error) = 0;
};

class Updater : public QObject {
    Q_OBJECT
public:
    static QUrl defaultFeedURL();
    static inline const int checkIntervalSecs = 24 * 60 * 60;

    // defaults gives the domain that keeps the updater's keys, looked up at
    // each use: the process-wide updater outlives any one standard domain.
    Updater(QUrl feedURL, QString currentVersion, std::function<UserDefaults&()> defaults,
            UpdateUserDriver& driver, UpdaterCallbacks* delegate, QObject* parent = nullptr);
    ~Updater() override;

    QUrl feedURL() const { return feedURL_; }
    QString currentVersion() const { return currentVersion_; }

    // Starts the schedule of automatic checks (when the option is on).
    void startUpdater();
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    std::optional<QDateTime> lastUpdateCheckDate() const;

    // A check the user asked for: every outcome is shown.
    void checkForUpdates();
    // A scheduled check: only an update found is shown.
    void checkForUpdatesInBackground();
    bool sessionInProgress() const { return reply_ != nullptr; }

    // The update a feed offers, or a description of what is wrong with it.
    static std::variant<UpdateItem, QString> parseFeed(const QByteArray& bytes);
    // Dotted numeric versions; missing parts count as zero.
    static bool isNewer(const QString& candidate, const QString& current);

signals:
    void cycleFinished();

private:
    void check(bool userInitiated);
    void replyFinished();
    void finishCycle(const std::optional<QString>& error);
    void scheduleNextCheck();

    QUrl feedURL_;
    QString currentVersion_;
    std::function<UserDefaults&()> defaults_;
    UpdateUserDriver& driver_;
    UpdaterCallbacks* delegate_;
    QNetworkAccessManager* network_;
    QTimer* schedule_;
    QNetworkReply* reply_ = nullptr;
    BoundedReply* feedBody_ = nullptr; // belongs to reply_
    bool userInitiated_ = false;
    bool started_ = false;
};
