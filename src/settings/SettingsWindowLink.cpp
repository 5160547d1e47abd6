#include "settings/SettingsWindowLink.h"

namespace SettingsWindowLink {
namespace {
// Made on first use: the application may install from a static initialiser.
struct Calls {
    std::function<void(std::optional<QString>)> show;
    std::function<QWidget*()> window;
};
Calls& calls()
{
    static Calls c;
    return c;
}
} // namespace

void install(std::function<void(std::optional<QString>)> show, std::function<QWidget*()> window)
{
    calls() = {std::move(show), std::move(window)};
}

void show(std::optional<QString> panel)
{
    if (calls().show)
        calls().show(std::move(panel));
}

QWidget* window() { return calls().window ? calls().window() : nullptr; }

} // namespace SettingsWindowLink
