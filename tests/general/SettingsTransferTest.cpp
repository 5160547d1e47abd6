// Settings import and export: the file checks on their own, then the whole
// flow through the panels and alerts (offscreen), with the relaunch replaced.

#include "GeneralTestSupport.h"
#include "HostilePlists.h"
#include "platform/PlistFile.h"
#include "settings/SettingsTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <sys/stat.h>

using namespace std::chrono_literals;
using gentest::findVisible;

namespace {

// Sample domain with one value of each kind: bool, double, non-ASCII string, list, nested map with
// a negative integer and an empty list, UTC date, and an integer of 2^40 that does not fit in 32
// bits. The byte value is 12 text characters plus a NUL and 0xff. Its length 14 is passed
// explicitly so the bytes after the NUL are kept.
QVariantMap sampleDomain()
{
    return {
        {"app.hasLaunched", true},
        {"app.showDock", false},
        {"cpu.interval", 0.25},
        {"cpu.label", QStringLiteral("CPU ünïcode ✓")},
        {"combined.order", QVariantList{"memory", "gpu", "cpu", "network"}},
        {"combined.nested", QVariantMap{{"a", qint64(-3)}, {"b", QVariantList{}}}},
        {"anthropic.accounts", QByteArray("[{\"id\":\"x\"}]\0\xff", 14)},
        {"update.lastCheckDate", QDateTime(QDate(2024, 2, 29), QTime(12, 30, 5), Qt::UTC)},
        {"net.count", qint64(1) << 40},
    };
}

// Builds a binary property list with libplist. Bools and doubles keep their type. Every other
// value, integers included, is written as its string form. The buffer from plist_to_bin is copied
// into the QByteArray before it is freed. An empty map gives an empty dictionary.
QByteArray binaryPlist(const QVariantMap& m)
{
    plist_t dict = plist_new_dict();
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        switch (it.value().typeId()) {
        case QMetaType::Bool: plist_dict_set_item(dict, key.constData(), plist_new_bool(it.value().toBool())); break;
        case QMetaType::Double: plist_dict_set_item(dict, key.constData(), plist_new_real(it.value().toDouble())); break;
        default: plist_dict_set_item(dict, key.constData(), plist_new_string(it.value().toString().toUtf8().constData()));
        }
    }
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(dict, &bin, &len);
    QByteArray out(bin, static_cast<qsizetype>(len));
    plist_to_bin_free(bin);
    plist_free(dict);
    return out;
}

// Turns a result into a name so cases compare plain strings and failures print readably. Any
// ImportError kind other than notSettings counts as "unreadable".
QString kindName(const std::variant<QVariantMap, SettingsTransfer::ImportError>& r)
{
    if (std::holds_alternative<QVariantMap>(r))
        return "settings";
    return std::get<SettingsTransfer::ImportError>(r).kind == SettingsTransfer::ImportError::notSettings ? "notSettings"
                                                                                                         : "unreadable";
}

// Prolog, DOCTYPE and opening plist tag. Each case appends a body and usually the closing tag; the
// truncated case leaves it off.
const QString xmlHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n");

} // namespace

// Export writes XML, and reading the file back gives back every key and value kind of
// sampleDomain.
TEST(SettingsFile, ExportThenReadRestoresEveryKey)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/zorvat-settings.plist";
    ASSERT_EQ(SettingsTransfer::writeSettingsFile(path, sampleDomain()), std::nullopt);
    const QByteArray text = zvtest::readFile(path);
    EXPECT_TRUE(text.startsWith("<?xml")) << "export writes XML";
    const auto read = SettingsTransfer::readSettingsFile(path);
    ASSERT_EQ(kindName(read), "settings");
    EXPECT_EQ(std::get<QVariantMap>(read), sampleDomain());
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zorvat-settings.plist"});
}

// An empty domain still exports as an empty dictionary, even though RefusedContents shows that
// reading one back is refused.
TEST(SettingsFile, EmptyDomainExportsAnEmptyDictionary)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/empty.plist";
    ASSERT_EQ(SettingsTransfer::writeSettingsFile(path, {}), std::nullopt);
    const auto root = PlistFile::parse(zvtest::readFile(path));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(root->toMap().isEmpty());
}

// The bplist00 magic confirms binary output. settingsFromData accepts it from memory, with no
// file.
TEST(SettingsFile, BinaryPropertyListIsAccepted)
{
    const QVariantMap m{{"app.hasLaunched", true}, {"cpu.interval", 0.5}, {"cpu.label", "C"}};
    const QByteArray bin = binaryPlist(m);
    ASSERT_TRUE(bin.startsWith("bplist00"));
    const auto r = SettingsTransfer::settingsFromData(bin);
    ASSERT_EQ(kindName(r), "settings");
    EXPECT_EQ(std::get<QVariantMap>(r), m);
}

// A root that parses but is not a non-empty dictionary gives notSettings. Bytes that fail to
// parse, including the hostile deep and expanding lists, give unreadable. A single key of any type
// is enough to be accepted.
TEST(SettingsFile, RefusedContents)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* kind;
    } cases[] = {
        {"top-level array", (xmlHead + "<array><string>a</string></array></plist>").toUtf8(), "notSettings"},
        {"single value", (xmlHead + "<string>a</string></plist>").toUtf8(), "notSettings"},
        {"empty dictionary", (xmlHead + "<dict/></plist>").toUtf8(), "notSettings"},
        {"binary empty dictionary", binaryPlist({}), "notSettings"},
        {"not a property list", "hello, this is text\n", "unreadable"},
        {"empty file", "", "unreadable"},
        {"truncated binary", binaryPlist({{"a", true}, {"b", "x"}}).left(20), "unreadable"},
        {"truncated XML", (xmlHead + "<dict><key>a</key><tr").toUtf8(), "unreadable"},
        {"XML nested 100,000 levels", hostile::nestedXml(100'000), "unreadable"},
        {"binary nested 100,000 levels", hostile::nestedBinary(100'000), "unreadable"},
        {"binary expanding to a billion values", hostile::nestedBinary(30, 2), "unreadable"},
        {"one key of any type is enough", (xmlHead + "<dict><key>x</key><date>2020-01-01T00:00:00Z</date></dict></plist>").toUtf8(), "settings"},
    };
    for (const Case& c : cases) {
        const auto r = SettingsTransfer::settingsFromData(c.bytes);
        EXPECT_EQ(kindName(r), c.kind) << c.name;
        // Only unreadable results must carry detail text.
        if (kindName(r) == "unreadable") {
            EXPECT_FALSE(std::get<SettingsTransfer::ImportError>(r).detail.isEmpty()) << c.name;
        }
    }
}

// Found by the fuzzer: libplist takes a binary list whose dictionary key holds
// a NUL byte and then aborts the process when the key is read.
TEST(SettingsFile, NulInsideABinaryStringIsRefusedNotFatal)
{
    // Each fixture under ZV_FIXTURES must come back as unreadable. The test only completes if
    // reading them does not end the process.
    for (const char* name : {"/nul-in-key.bin.plist", "/utf16-key.bin.plist"})
        EXPECT_EQ(kindName(SettingsTransfer::readSettingsFile(QString::fromLatin1(ZV_FIXTURES) + name)), "unreadable") << name;
}

// Both a missing file and a mode-0 file read with the capabilities dropped give unreadable. The
// detail names the file.
TEST(SettingsFile, MissingAndUnreadableFilesAreUnreadable)
{
    QTemporaryDir dir;
    EXPECT_EQ(kindName(SettingsTransfer::readSettingsFile(dir.path() + "/nope.plist")), "unreadable");
    const QString locked = dir.path() + "/locked.plist";
    ASSERT_EQ(SettingsTransfer::writeSettingsFile(locked, sampleDomain()), std::nullopt);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    gentest::ScopedNoFileOverride noOverride;
    ASSERT_TRUE(noOverride.ok());
    const auto r = SettingsTransfer::readSettingsFile(locked);
    ASSERT_EQ(kindName(r), "unreadable");
    EXPECT_TRUE(std::get<SettingsTransfer::ImportError>(r).detail.contains("locked.plist"));
}

// A FIFO or a folder chosen in the panel is refused at once: reading a FIFO
// would wait for a writer for ever.
TEST(SettingsFile, OnlyRegularFilesAreRead)
{
    // readSettingsFile must refuse a FIFO and a folder before opening them, with detail that
    // mentions a regular file. fifo.rescued() staying false shows the read never waited on the
    // pipe.
    QTemporaryDir dir;
    zvtest::FifoTrap fifo(dir.path() + "/pipe.plist", 3s);
    ASSERT_TRUE(fifo.made());
    QDir().mkpath(dir.path() + "/folder.plist");
    for (const char* name : {"/pipe.plist", "/folder.plist"}) {
        const auto r = SettingsTransfer::readSettingsFile(dir.path() + name);
        ASSERT_EQ(kindName(r), "unreadable") << name;
        EXPECT_TRUE(std::get<SettingsTransfer::ImportError>(r).detail.contains("regular file")) << name;
    }
    EXPECT_FALSE(fifo.rescued()) << "reading the FIFO waited for a writer";
}

// A failed write must leave the earlier export whole (it goes through a
// temporary file beside the target and a rename).
TEST(SettingsFile, FailedExportKeepsTheEarlierFile)
{
    // After a failed second export into a now read-only folder, the first file is byte-for-byte
    // unchanged. The folder still holds only that one file, so no temporary file is left behind.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/out";
    QDir().mkpath(folder);
    const QString path = folder + "/zorvat-settings.plist";
    ASSERT_EQ(SettingsTransfer::writeSettingsFile(path, sampleDomain()), std::nullopt);
    const QByteArray before = zvtest::readFile(path);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    {
        gentest::ScopedNoFileOverride noOverride;
        ASSERT_TRUE(noOverride.ok());
        const auto error = SettingsTransfer::writeSettingsFile(path, {{"other", true}});
        ASSERT_TRUE(error.has_value());
        // The error text must name the target file.
        EXPECT_TRUE(error->contains("zorvat-settings.plist")) << error->toStdString();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(zvtest::readFile(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// ---- the flow through panels and alerts ----

class TransferFlow : public ::testing::Test {
protected:
    // The relaunch is replaced by a counter. The defaults start as `current` and are flushed, so
    // every test begins with that domain saved.
    void SetUp() override
    {
        SettingsTransfer::setRelaunchForTesting([this] { ++relaunches; });
        scoped.defaults().setPersistentDomain(current);
        scoped.defaults().flush();
    }
    // Dialogs are closed before the relaunch hook is cleared.
    void TearDown() override
    {
        gentest::closeAllDialogs();
        SettingsTransfer::setRelaunchForTesting({});
    }

    // Runs import with path chosen in the open panel; returns the alert or confirmation shown.
    QMessageBox* importChoosing(const QString& path)
    {
        // The panel is looked up right after this call, so importSettings must show it without
        // blocking.
        SettingsTransfer::importSettings();
        auto* panel = findVisible<QFileDialog>();
        EXPECT_TRUE(panel);
        if (!panel)
            return nullptr;
        EXPECT_EQ(panel->windowTitle(), "Import ZorVat Settings");
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(panel->nameFilters(), QStringList{"Property List (*.plist)"});
        panel->selectFile(path);
        static_cast<QDialog*>(panel)->accept();
        QMessageBox* box = nullptr;
        // Waits up to 2s for an alert or confirmation. The result can be null, and callers ASSERT
        // on it.
        zvtest::waitUntil([&] { return (box = findVisible<QMessageBox>()) != nullptr; }, 2s);
        return box;
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString p = files.path() + "/" + name;
        zvtest::writeFile(p, bytes);
        return p;
    }

    gentest::ScopedDefaults scoped;
    QTemporaryDir files;
    int relaunches = 0;
    // Three keys, app.hasLaunched among them, so a replacing import visibly drops keys.
    const QVariantMap current{{"app.hasLaunched", true}, {"cpu.label", "MINE"}, {"global.mono", true}};
};

// Each refused file gives a warning alert with one button. The domain stays unchanged and no
// relaunch happens. Files that parse but are not settings show no informative text; files that
// cannot be read carry detail.
TEST_F(TransferFlow, RefusedFilesShowTheirAlertAndChangeNothing)
{
    struct Case {
        const char* name;
        QString path;
        QString message;
        bool hasDetail;
    };
    // The locked file is made mode 0 before the capabilities are dropped below. The drop then
    // lasts for the whole loop.
    const QString locked = write("locked.plist", PlistFile::toXml(QVariant(QVariantMap{{"a", true}})));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const Case cases[] = {
        {"array", write("array.plist", (xmlHead + "<array><integer>1</integer></array></plist>").toUtf8()),
         "That file isn’t a valid ZorVat settings file.", false},
        {"empty dictionary", write("empty.plist", (xmlHead + "<dict/></plist>").toUtf8()),
         "That file isn’t a valid ZorVat settings file.", false},
        {"not a property list", write("text.plist", "just some words"), "Couldn’t import settings.", true},
        {"unreadable", locked, "Couldn’t import settings.", true},
    };
    gentest::ScopedNoFileOverride noOverride;
    ASSERT_TRUE(noOverride.ok());
    for (const Case& c : cases) {
        QMessageBox* box = importChoosing(c.path);
        ASSERT_TRUE(box) << c.name;
        EXPECT_EQ(box->text(), c.message) << c.name;
        EXPECT_EQ(!box->informativeText().isEmpty(), c.hasDetail) << c.name << " " << box->informativeText().toStdString();
        EXPECT_EQ(box->icon(), QMessageBox::Warning) << c.name;
        EXPECT_EQ(box->buttons().size(), 1) << c.name;
        box->accept();
        QApplication::processEvents();
        EXPECT_EQ(scoped.defaults().persistentDomain(), current) << c.name;
        EXPECT_EQ(relaunches, 0) << c.name;
    }
}

// The confirmation offers Import & Relaunch as the default button, plus Cancel. Pressing Cancel
// leaves the saved domain alone and does not relaunch.
TEST_F(TransferFlow, CancelInTheConfirmationChangesNothing)
{
    const QString path = write("other.plist", PlistFile::toXml(QVariant(QVariantMap{{"cpu.label", "THEIRS"}})));
    QMessageBox* box = importChoosing(path);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Replace all settings?");
    EXPECT_EQ(box->informativeText(),
              "This overwrites your current ZorVat preferences with the imported ones and relaunches the app. "
              "Sign-in credentials aren’t included, so signed-in accounts may need to sign in again.");
    const QList<QAbstractButton*> buttons = box->buttons();
    QStringList shown;
    // Undoes the && escaping of a literal & in button text, so "Import & Relaunch" can be compared
    // as written.
    for (QAbstractButton* b : buttons)
        shown << b->text().replace("&&", "&");
    EXPECT_TRUE(shown.contains("Import & Relaunch")) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("Cancel"));
    EXPECT_EQ(box->defaultButton()->text().replace("&&", "&"), "Import & Relaunch");
    for (QAbstractButton* b : buttons)
        if (b->text() == "Cancel")
            b->click();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(scoped.defaults().persistentDomain(), current);
    EXPECT_EQ(relaunches, 0);
}

// A binary file, once confirmed, replaces the whole domain and does not merge into it:
// app.hasLaunched and global.mono are gone afterwards. The relaunch hook runs exactly once.
TEST_F(TransferFlow, ConfirmedImportReplacesTheWholeDomainAndRelaunches)
{
    const QVariantMap imported{{"cpu.label", "THEIRS"}, {"net.label", "N"}};
    const QString path = write("bin.plist", binaryPlist(imported));
    QMessageBox* box = importChoosing(path);
    ASSERT_TRUE(box);
    box->defaultButton()->click();
    ASSERT_TRUE(zvtest::waitUntil([&] { return relaunches == 1; }, 2s));
    // Keys missing from the file are gone (app.hasLaunched among them).
    EXPECT_EQ(scoped.defaults().persistentDomain(), imported);
}

// The imported domain cannot be saved (the settings folder's name is taken
// by a file): nothing is imported, the domain is the previous one again, as
// the settings objects still hold it, and the instance stays.
TEST_F(TransferFlow, ImportThatCannotBeSavedRestoresThePreviousDomain)
{
    // The folder that holds the defaults file is replaced by a plain file with the same name, so
    // saving the imported domain must fail.
    const QString folder = QFileInfo(scoped.defaults().path()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    zvtest::writeFile(folder, "in the way");
    const QString path = write("theirs.plist", PlistFile::toXml(QVariant(QVariantMap{{"cpu.label", "THEIRS"}})));
    QMessageBox* box = importChoosing(path);
    ASSERT_TRUE(box);
    box->defaultButton()->click();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
            alert = findVisible<QMessageBox>();
            return alert && alert->text() == "Couldn’t import settings.";
        },
        2s));
    // The alert names the defaults path. The domain is `current` again, and no relaunch runs even
    // after more events.
    EXPECT_TRUE(alert->informativeText().contains(scoped.defaults().path()));
    EXPECT_EQ(scoped.defaults().persistentDomain(), current);
    QApplication::processEvents();
    EXPECT_EQ(relaunches, 0);
    // Removes the blocking file so later tests can create the folder.
    QFile::remove(folder);
}

// The save panel defaults to zorvat-settings.plist with a plist suffix. The chosen path receives
// exactly `current`, and success shows no alert.
TEST_F(TransferFlow, ExportPanelWritesTheDomain)
{
    SettingsTransfer::exportSettings();
    auto* panel = findVisible<QFileDialog>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Export ZorVat Settings");
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->defaultSuffix(), "plist");
    ASSERT_FALSE(panel->selectedFiles().isEmpty());
    EXPECT_TRUE(panel->selectedFiles().first().endsWith("/zorvat-settings.plist"));
    const QString path = files.path() + "/exported.plist";
    panel->selectFile(path);
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(path); }, 2s));
    const auto read = SettingsTransfer::readSettingsFile(path);
    ASSERT_EQ(kindName(read), "settings");
    EXPECT_EQ(std::get<QVariantMap>(read), current);
    EXPECT_FALSE(findVisible<QMessageBox>());
}

// Exporting into a read-only folder with the capabilities dropped shows the export alert with
// detail and creates no file.
TEST_F(TransferFlow, ExportFailureShowsItsAlert)
{
    const QString folder = files.path() + "/ro";
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    gentest::ScopedNoFileOverride noOverride;
    ASSERT_TRUE(noOverride.ok());
    SettingsTransfer::exportSettings();
    auto* panel = findVisible<QFileDialog>();
    ASSERT_TRUE(panel);
    panel->selectFile(folder + "/x.plist");
    static_cast<QDialog*>(panel)->accept();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(zvtest::waitUntil([&] { return (box = findVisible<QMessageBox>()) != nullptr; }, 2s));
    EXPECT_EQ(box->text(), "Couldn’t export settings.");
    EXPECT_FALSE(box->informativeText().isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/x.plist"));
}

// Cancelling the import panel shows no alert, changes nothing and does not relaunch.
TEST_F(TransferFlow, CancelledPanelsDoNothing)
{
    SettingsTransfer::importSettings();
    auto* panel = findVisible<QFileDialog>();
    ASSERT_TRUE(panel);
    panel->reject();
    QApplication::processEvents();
    EXPECT_FALSE(findVisible<QMessageBox>());
    EXPECT_EQ(scoped.defaults().persistentDomain(), current);
    EXPECT_EQ(relaunches, 0);
}
