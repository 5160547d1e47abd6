#include "platform/KernelFile.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

// The kernel makes /proc/uptime anew at each read from offset 0: a kept
// descriptor must still see the clock move.
TEST(KernelFileTest, KeptOpenOnProcfsAndStillSeesNewValues)
{
    KernelFile file("/proc/uptime");
    ASSERT_TRUE(file.read());
    EXPECT_TRUE(file.keepsOpen());
    const QByteArray first = file.contents();
    ASSERT_FALSE(first.isEmpty());
    bool changed = false;
    for (int i = 0; i < 50 && !changed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(file.read());
        changed = file.contents() != first;
    }
    EXPECT_TRUE(changed);

    // A copy (readers are copied with their module's dependencies) reads on its own descriptor.
    KernelFile copy = file;
    ASSERT_TRUE(copy.read());
    EXPECT_TRUE(copy.keepsOpen());
    EXPECT_TRUE(file.keepsOpen());
}

// Fixture trees are ordinary files: a replaced file is seen, a removed one fails.
TEST(KernelFileTest, OrdinaryFilesAreOpenedAnewEachRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stat");
    zvtest::writeFile(path, "cpu0 1 2 3 4\n");
    KernelFile file(path.toLocal8Bit());
    ASSERT_TRUE(file.read());
    EXPECT_FALSE(file.keepsOpen());
    EXPECT_EQ(file.contents(), QByteArray("cpu0 1 2 3 4\n"));

    // Replace rather than rewrite in place: a kept descriptor would still read the old file.
    const QString next = dir.filePath("next");
    zvtest::writeFile(next, QByteArray(10000, 'x') + "\nintr 5\nmore");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(next, path));
    ASSERT_TRUE(file.read());
    EXPECT_EQ(file.contents().size(), 10000 + 12);
    // A stop marker ends reading early, but what was read stays whole.
    ASSERT_TRUE(file.read("\nintr"));
    EXPECT_TRUE(file.contents().contains("\nintr"));

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(file.read());
    EXPECT_TRUE(file.contents().isEmpty());
    EXPECT_FALSE(KernelFile().read());
}
