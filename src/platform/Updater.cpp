/*
 * Runs update checks. check() issues one GET for the feed, capped in size. replyFinished() then
 * tests size, network error, HTTP status, the JSON and the version in that order, and passes the
 * outcome to the user driver. finishCycle() records the time, tells the delegate and arms the next
 * check. A single-shot timer starts background checks, and reply_ being set marks a check in
 * flight, so only one request runs at a time. No timer is armed until startUpdater() has been
 * called.
 */
#include "platform/Updater.h"

#include "platform/BoundedReply.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVersionNumber>

#include <algorithm>
#include <utility>

namespace {
const QString automaticKey = QStringLiteral("update.automaticChecks");
const QString lastCheckKey = QStringLiteral("update.lastCheckDate");
const qint64 maxFeedBytes = 64 * 1024;
const int transferTimeoutMs = 20000;
// The first scheduled check after start-up waits a little, so launching stays quiet.
const qint64 minimumDelaySecs = 60;
} // namespace

QUrl Updater::defaultFeedURL()
{
    return QUrl(QStringLiteral("https://zorvat.org/updates/feed.json"));
}

Updater::Updater(QUrl feedURL, QString currentVersion, std::function<UserDefaults&()> defaults,
                 UpdateUserDriver& driver, UpdaterCallbacks* delegate, QObject* parent)
    : QObject(parent)
    , feedURL_(std::move(feedURL))
    , currentVersion_(std::move(currentVersion))
    , defaults_(std::move(defaults))
    , driver_(driver)
    , delegate_(delegate)
    , network_(new QNetworkAccessManager(this))
    , schedule_(new QTimer(this))
{
    network_->setCookieJar(nullptr);
    // This redirect policy refuses redirects from https to plain http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    schedule_->setSingleShot(true);
    // Second-level accuracy is enough for delays between one minute and one day.
    schedule_->setTimerType(Qt::VeryCoarseTimer);
    connect(schedule_, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
}

Updater::~Updater()
{
    // Disconnecting first keeps the finished signal that abort() emits from reaching replyFinished
    // on an updater being destroyed.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void Updater::startUpdater()
{
    started_ = true;
    scheduleNextCheck();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return defaults_().boolObject(automaticKey).value_or(false);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    defaults_().set(automaticKey, on);
    scheduleNextCheck();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const
{
    const QVariant v = defaults_().object(lastCheckKey);
    // A stored value of any other type counts as never checked.
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

void Updater::scheduleNextCheck()
{
    // Stopping first means switching the option off, or rescheduling, cancels any pending timer.
    schedule_->stop();
    if (!started_ || !automaticallyChecksForUpdates())
        return;
    qint64 delay = minimumDelaySecs;
    if (const auto last = lastUpdateCheckDate()) {
        // For example, a check 23 hours ago gives due 3600, so the delay is max(60, min(3600,
        // 86400)) = 3600. A check two days ago gives a negative due, so the delay is 60. A last
        // date in the future is capped at one interval.
        const qint64 due = QDateTime::currentDateTimeUtc().secsTo(last->addSecs(checkIntervalSecs));
        delay = std::max(delay, std::min<qint64>(due, checkIntervalSecs));
    }
    schedule_->start(std::chrono::seconds(delay));
}

void Updater::checkForUpdates()
{
    if (sessionInProgress()) {
        // A check already in flight is upgraded rather than sending a second request.
        userInitiated_ = true; // the running check now reports every outcome
        return;
    }
    check(true);
}

void Updater::checkForUpdatesInBackground()
{
    if (sessionInProgress())
        return;
    check(false);
}

void Updater::check(bool userInitiated)
{
    userInitiated_ = userInitiated;
    QNetworkRequest request(feedURL_);
    request.setTransferTimeout(transferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("ZorVat/") + currentVersion_);
    // The feed is always fetched from the network, never from the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    reply_ = network_->get(request);
    // A feed is small: stop reading a body that is not.
    feedBody_ = BoundedReply::attach(reply_, maxFeedBytes);
    connect(reply_, &QNetworkReply::finished, this, &Updater::replyFinished);
}

void Updater::replyFinished()
{
    // reply_ is cleared before any callback runs, so sessionInProgress() is false and the driver
    // or delegate can start a new check; deleteLater keeps the reply valid until this function
    // returns.
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    BoundedReply* feed = std::exchange(feedBody_, nullptr);
    const QByteArray body = feed->take();
    // The status is 0 when the reply carries no HTTP status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (feed->tooLarge()) {
        finishCycle(QStringLiteral("The update feed is too large."));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finishCycle(reply->errorString());
        return;
    }
    if (status != 200) {
        finishCycle(QStringLiteral("The update feed answered with HTTP status %1.").arg(status));
        return;
    }
    const auto parsed = parseFeed(body);
    if (const QString* error = std::get_if<QString>(&parsed)) {
        finishCycle(*error);
        return;
    }
    const UpdateItem& item = std::get<UpdateItem>(parsed);
    // Equal versions are not newer, so they count as up to date.
    if (!isNewer(item.version, currentVersion_)) {
        if (userInitiated_)
            driver_.showUpToDate(currentVersion_);
        finishCycle(std::nullopt);
        return;
    }
    // This is the only failure also reported through updaterDidAbort; a URL rejected by StrictMode
    // is invalid and has an empty scheme, so it ends here too.
    if (item.downloadPage.scheme() != QLatin1String("https") || item.downloadPage.host().isEmpty()) {
        const QString error = QStringLiteral("The update feed gives no secure download page for version %1.").arg(item.version);
        if (delegate_)
            delegate_->updaterDidAbort(error);
        finishCycle(error);
        return;
    }
    // Gentle display applies only to scheduled checks, and only when the delegate opts in.
    const bool gentle = !userInitiated_ && delegate_ && delegate_->supportsGentleScheduledUpdateReminders();
    driver_.showUpdateFound(item, UpdateState{userInitiated_}, gentle);
    finishCycle(std::nullopt);
}

void Updater::finishCycle(const std::optional<QString>& error)
{
    // The time is recorded even on failure, so a failing feed is next retried a full interval
    // later.
    defaults_().set(lastCheckKey, QDateTime::currentDateTimeUtc());
    if (error && userInitiated_)
        driver_.showUpdaterError(*error);
    if (delegate_)
        delegate_->updaterDidFinishUpdateCycle(error);
    userInitiated_ = false;
    scheduleNextCheck();
    emit cycleFinished();
}

std::variant<UpdateItem, QString> Updater::parseFeed(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON that is not an object, such as an array, is rejected too.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("The update feed could not be read.");
    const QJsonObject o = doc.object();
    const QString version = o.value(QStringLiteral("version")).toString().trimmed();
    if (version.isEmpty() || QVersionNumber::fromString(version).isNull())
        return QStringLiteral("The update feed names no version.");
    UpdateItem item;
    item.version = version;
    item.downloadPage = QUrl(o.value(QStringLiteral("downloadPage")).toString(), QUrl::StrictMode);
    // A missing "notes" field becomes an empty string.
    item.notes = o.value(QStringLiteral("notes")).toString();
    return item;
}

bool Updater::isNewer(const QString& candidate, const QString& current)
{
    // Versions are compared segment by segment as numbers: "1.10.0" is newer than "1.9.3", unlike
    // a string comparison.
    return QVersionNumber::compare(QVersionNumber::fromString(candidate), QVersionNumber::fromString(current)) > 0;
}
