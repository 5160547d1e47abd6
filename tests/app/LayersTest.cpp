// Includes run one way, down the layers: a folder under src/ never includes a
// file from a folder above its own. Read from the sources when the test runs,
// so files added later are checked too.

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

TEST(LayersTest, NoFolderIncludesAFolderAboveIt)
{
    // Higher numbers sit above lower ones; the module folders share a layer.
    const QHash<QString, int> layer{
        {"platform", 0}, {"settings", 1}, {"framework", 2}, {"system", 3}, {"network", 3},
        {"usage", 3},    {"audio", 3},    {"combined", 3},  {"app", 4},
    };
    const QString root = QStringLiteral(ZV_SOURCE_DIR "/src/");
    const QRegularExpression include(QStringLiteral("^#include \"([a-z_]+)/"), QRegularExpression::MultilineOption);
    QStringList upward;
    int files = 0;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString folder = path.mid(root.size()).section('/', 0, 0);
        ASSERT_TRUE(layer.contains(folder)) << "a folder with no layer: " << folder.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        for (auto m = include.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (layer.value(target, -1) > layer.value(folder))
                upward << path.mid(root.size()) + " -> " + target;
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(upward.isEmpty()) << upward.join('\n').toStdString();
}
