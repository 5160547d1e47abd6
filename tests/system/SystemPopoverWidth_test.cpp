// The processor, memory and graphics popovers keep their set width inside the
// popover window whatever their content asks for: a long process name is cut,
// it does not widen the popover (nor does a short list narrow it).

#include "platform/Popover.h"
#include "platform/UserDefaults.h"
#include "settings/GlobalSettings.h"
#include "system/CPUPopover.h"
#include "system/CPUSettings.h"
#include "system/CPUViewModel.h"
#include "system/GPUPopover.h"
#include "system/GPUSettings.h"
#include "system/GPUViewModel.h"
#include "system/MemoryPopover.h"
#include "system/MemorySettings.h"
#include "system/MemoryViewModel.h"
#include "system/ProcRow.h"
#include "system/SystemPopover.h"
#include "system/SystemPopoverParts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class SystemPopoverWidthTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    GlobalSettings global{defaults};
    CPUSettings cpuSettings{defaults, &global};
    MemorySettings memorySettings{defaults, &global};
    GPUSettings gpuSettings{defaults, &global};
    CPUViewModel cpuModel;
    MemoryViewModel memoryModel;
    GPUViewModel gpuModel;
};

std::vector<ProcStat> longNamedApps()
{
    return {{101, QString(200, QLatin1Char('W')), {}, 12.0},
            {102, QStringLiteral("Xorg"), {}, 3.0}};
}

// Opens the popover and lets the rows built on opening resize it.
void showAndSettle(Popover& popover)
{
    popover.show(QRect(400, 0, 20, 20));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(SystemPopoverWidthTest, LongProcessNameKeepsTheSetWidth)
{
    struct Case {
        const char* what;
        int width;
        std::function<SystemPopover*()> make;
        std::function<void()> fill; // gives the model a list with one very long name
    } cases[] = {
        {"cpu", CPUPopover::kWidth,
         [&] { return new CPUPopover(cpuModel, cpuSettings, CoreLayout::Counts{4, 4}, {}, {}); },
         [&] { cpuModel.setTopApps(longNamedApps()); }},
        {"memory", MemoryPopover::kWidth, [&] { return new MemoryPopover(memoryModel, memorySettings, {}, {}); },
         [&] { memoryModel.setTopApps(longNamedApps()); }},
        {"gpu", GPUPopover::kWidth,
         [&] { return new GPUPopover(gpuModel, gpuSettings, [] { return QStringLiteral("GPU"); }, {}, {}); },
         [&] { gpuModel.setTopApps(longNamedApps()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fill();
        Popover popover;
        SystemPopover* view = c.make();
        popover.setContentView(view);
        showAndSettle(popover);
        SystemPopoverParts::TopAppsList* list = view->topAppsList();
        ASSERT_EQ(list->rows().size(), 2u);
        // The row alone would like to be far wider than the popover.
        ASSERT_GT(list->rows().front()->sizeHint().width(), 3 * c.width);
        EXPECT_EQ(view->sizeHint().boundedTo(view->maximumSize()).expandedTo(view->minimumSize()).width(), c.width);
        EXPECT_EQ(view->width(), c.width);
        EXPECT_EQ(popover.width(), c.width + 2 * Popover::kFrame);
        // The long name is cut to the row, which stays within the popover.
        EXPECT_LE(list->rows().front()->geometry().right(), c.width);
        popover.performClose();
    }
}

TEST_F(SystemPopoverWidthTest, EmptyListKeepsTheSetWidthAndHeightFollowsTheContent)
{
    Popover popover;
    auto* view = new MemoryPopover(memoryModel, memorySettings, {}, {});
    popover.setContentView(view);
    showAndSettle(popover);
    EXPECT_EQ(popover.width(), MemoryPopover::kWidth + 2 * Popover::kFrame);
    const int emptyHeight = popover.height();
    popover.performClose();

    memoryModel.setTopApps(longNamedApps());
    showAndSettle(popover);
    EXPECT_EQ(popover.width(), MemoryPopover::kWidth + 2 * Popover::kFrame);
    EXPECT_GT(popover.height(), emptyHeight);
    popover.performClose();
}
